// libFuzzer entry for the layout-spec compiler, the text agents send: any bytes
// give a result with issues or a layout, never a crash, a hang or an exception.
// A layout the compiler accepts must pass through the icon-state codec unchanged.

#include "dsl/fixture_notation.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const tessellon::DeviceContext& context() {
    static const tessellon::DeviceContext value = fixture::context(
        {"com.apple.mobilesafari=Safari com.apple.MobileSMS=Messages",
         "com.apple.mobilenotes=Notes Work{com.apple.Maps=Maps,com.apple.calculator=Calculator} @w1:small",
         "com.example.a=Alpha com.example.b=Beta Games{com.example.c=Gamma/com.example.d=Delta} @w2:medium"},
        {{"com.example.e", std::string("Epsilon")}, {"com.example.f", std::nullopt}});
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const tessellon::CompileResult result = tessellon::LayoutCompiler::compileJson(json, context());
    if (result.layout) {
        const tessellon::PlistValue encoded = tessellon::LayoutCodec::encode(*result.layout);
        if (!(tessellon::LayoutCodec::decode(encoded) == *result.layout)) std::abort();
    }
    return 0;
}

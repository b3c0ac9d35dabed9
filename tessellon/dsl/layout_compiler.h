#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/dsl/compile_issue.h"
#include "tessellon/dsl/layout_spec.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/state/device_context.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// Turns a layout spec into a complete target layout for one device, with a report
// of every problem. Pure: reads only its arguments, writes nothing to the device.
// Parts of a compile run side by side on `executor`, all waited for before it returns.
namespace LayoutCompiler {

// Parses the spec's JSON text first; the parser's issues lead the report.
// `words`: the front end's, where an issue's advice names where to look.
CompileResult compileJson(std::string_view json, const DeviceContext& context, const SpecWords& words = {},
                          Executor& executor = inlineExecutor());
CompileResult compileJson(const Bytes& json, const DeviceContext& context, const SpecWords& words = {},
                          Executor& executor = inlineExecutor());
// What SpecParser made of the spec; its issues lead the report.
CompileResult compileParsed(SpecParseResult parsed, const DeviceContext& context, const SpecWords& words = {},
                            Executor& executor = inlineExecutor());

// An already parsed spec.
CompileResult compile(const LayoutSpec& spec, const DeviceContext& context, const SpecWords& words = {},
                      Executor& executor = inlineExecutor());

// Consecutive pieces of `size`; a size of 0 or less keeps everything in one piece.
std::vector<std::vector<std::string>> chunk(const std::vector<std::string>& list, std::int64_t size);

} // namespace LayoutCompiler

} // namespace tessellon

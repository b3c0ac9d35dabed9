// A Qt Widgets hello-world, built with the same Qt and flags as the desktop program: the
// yardstick for its start-up in scripts/measure-instructions.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Hello, world")));
    window.show();
    return QApplication::exec();
}

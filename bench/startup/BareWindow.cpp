// The yardstick: a bare Qt Widgets window of the main window's size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(WIDTH, HEIGHT);
    window.show();
    return QApplication::exec();
}

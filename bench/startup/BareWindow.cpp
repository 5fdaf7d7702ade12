// The yardstick: a bare Qt Widgets main window of the program's main window's size, with what
// any such window shows (a menu, a label, a field, a button) and nothing behind it. Built with
// -DEMPTY it is an empty QWidget instead: no text at all, so no font is ever loaded.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
#ifdef EMPTY
    QWidget window;
#else
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    auto* client = new QWidget;
    (new QLabel(QStringLiteral("Voltage"), client))->move(10, 10);
    (new QLineEdit(client))->move(80, 10);
    (new QPushButton(QStringLiteral("&Connect"), client))->move(10, 50);
    window.setCentralWidget(client);
#endif
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(442, 399); // the main window's size on a 96 dpi screen
    window.show();
    return QApplication::exec();
}

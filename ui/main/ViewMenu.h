#pragma once

#include <QObject>

#include <memory>

class BusTraceWindow;
class QAction;
class QMainWindow;
class QMenu;

// The "View" menu of the windows the program adds beside its forms: the bus trace. It sits
// before "About" and leaves every other menu as it is.
class ViewMenu final : public QObject {
    Q_OBJECT

public:
    ViewMenu(QMainWindow* window, QAction* before);
    ~ViewMenu() override;

    // The main window is closing: the added windows close with it.
    void closeAll();

    BusTraceWindow* busTraceWindow() const { return busTrace_.get(); }

public slots:
    void mnuBusTrace_Click();

private:
    QMainWindow* window_;
    QMenu* mnuView;
    QAction* mnuBusTrace;
    std::unique_ptr<BusTraceWindow> busTrace_;
};

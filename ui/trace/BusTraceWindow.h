#pragma once

#include "ui/trace/TraceModel.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The Bus Trace window: every driver call live, as it happens. Modeless; it records while it
// is open and keeps what it has when closed.
class BusTraceWindow final : public QWidget {
    Q_OBJECT

public:
    explicit BusTraceWindow(QWidget* parent = nullptr);
    ~BusTraceWindow() override;

    TraceModel& model() { return *model_; }

    enum class FileForm { Text, Csv };
    // Writes every kept call; false with the reason when the file cannot be written.
    bool saveTo(const QString& path, FileForm form, QString& error);
    // The selected lines as text, as Copy puts them on the clipboard.
    QString selectedLines() const;

public slots:
    void copySelection();
    void saveWithDialog();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void listen(bool on);
    void showDropped(quint64 dropped);

    std::shared_ptr<TraceModel> model_;
    QSortFilterProxyModel* filtered_;
    QTableView* table_;
    QPushButton* pause_;
    QPushButton* clear_;
    QLineEdit* filter_;
    QCheckBox* hex_;
    QPushButton* copy_;
    QPushButton* save_;
    QLabel* dropped_;
    QLabel* fileProblem_; // the --trace file could not be written
    void showTraceFileProblem();
    bool listening_ = false;
    bool following_ = true; // the view was at its end when the last rows came
};

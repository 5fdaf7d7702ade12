#pragma once

#include "sequence/SequenceRunner.h"
#include "sequence/Step.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

// View > Sequence: a table of steps (voltage, current, dwell, ramp) edited in place, kept in
// CSV files, and run on the instrument with repeat, an end choice, Pause/Resume and Stop. It
// can be edited at any time and run only while connected.
class SequenceWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SequenceWindow(QWidget* parent = nullptr);

    const std::vector<sequence::Step>& steps() const { return steps_; }
    void setSteps(std::vector<sequence::Step> steps);
    SequenceRunner& runner() { return runner_; }
    // The main window connected or is about to disconnect: a run stops first.
    void setConnected(bool connected);
    // Which supply it runs on (its instrument window's).
    void setSession(std::shared_ptr<session::Session> session) {
        runner_.setSession(std::move(session));
    }
    // Reads a sequence file; false with the line and the reason shown, the table unchanged.
    bool openFile(const QString& path);
    // Writes beside the file, then renames over it; false with the reason shown.
    bool saveFile(const QString& path);

public slots:
    void cmdAdd_Click();
    void cmdInsert_Click();
    void cmdDelete_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdRun_Click();
    void cmdPause_Click();
    void cmdStop_Click();
    void cmdOpen_Click();
    void cmdSave_Click();

private:
    void showSteps();
    void cellEdited(QTableWidgetItem* item);
    void showStatus(const QString& text);
    void showRunning();
    int currentRow() const;

    std::vector<sequence::Step> steps_;
    SequenceRunner runner_;
    bool connected_ = false;
    bool filling_ = false; // the table is being filled, not edited
    QTableWidget* table_;
    QPushButton* cmdAdd_;
    QPushButton* cmdInsert_;
    QPushButton* cmdDelete_;
    QPushButton* cmdUp_;
    QPushButton* cmdDown_;
    QSpinBox* spnRepeat_;
    QCheckBox* chkContinuous_;
    QComboBox* cboAtEnd_;
    QPushButton* cmdRun_;
    QPushButton* cmdPause_;
    QPushButton* cmdStop_;
    QPushButton* cmdOpen_;
    QPushButton* cmdSave_;
    QLabel* lblProgress_;
    QLabel* lblStatus_;
};

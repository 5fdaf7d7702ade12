#pragma once

#include <QString>

class QWidget;

// The questions saving the chart asks the operator: where to save, and whether a file that is
// there already may be replaced. Tests answer them without a dialog.
class SavePrompt {
public:
    virtual ~SavePrompt() = default;
    // The chosen path; empty when the operator cancelled.
    virtual QString pathFor(QWidget* parent, const QString& caption, const QString& suggested,
                            const QString& filters) = 0;
    virtual bool mayReplace(QWidget* parent, const QString& path) = 0;
};

// The program's own: a file dialog and a yes/no question.
class DialogSavePrompt final : public SavePrompt {
public:
    QString pathFor(QWidget* parent, const QString& caption, const QString& suggested,
                    const QString& filters) override;
    bool mayReplace(QWidget* parent, const QString& path) override;
};

#include "ui/main/MissingPluginWindow.h"

#include <QLabel>
#include <QVBoxLayout>

MissingPluginWindow::MissingPluginWindow(const QString& caption, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("MissingPluginWindow"));
    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("lblMissingPlugin"));
    explanation_->setWordWrap(true);
    explanation_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse); // paths can be copied
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation_);
    resize(480, 160);
}

void MissingPluginWindow::explain(const QString& problem) { explanation_->setText(problem); }

QString MissingPluginWindow::explanation() const { return explanation_->text(); }

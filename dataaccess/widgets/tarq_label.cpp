/*
 * Constructs the field-bound label, leaving caption and parent to QLabel.
 */
#include "dataaccess/widgets/tarq_label.h"

namespace kestrine {

TTarqLabel::TTarqLabel(QWidget* parent) : QLabel(parent) {}

TTarqLabel::TTarqLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

}  // namespace kestrine

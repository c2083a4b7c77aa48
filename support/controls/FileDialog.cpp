#include "controls/FileDialog.h"

namespace kel {

// Away since before QFileDialog's constructor; back once it is done.
TFileDialog::TFileDialog(QWidget* parent) : QFileDialog(parent) { Away.reset(); }

// Away again until QFileDialog's destructor is done: the base that holds
// Away goes after it.
TFileDialog::~TFileDialog() { Away.emplace(); }

}  // namespace kel

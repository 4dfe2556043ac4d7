/*
 * Gives the program's version and icon and builds the About box. The icon sits at the left, beside
 * a column holding the title, the version, the licence line, the no-warranty notice and an OK
 * button.
 */
#include "shell/dialogs/AboutDialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#ifndef ROVANE_VERSION
// Used when the build does not define ROVANE_VERSION.
#define ROVANE_VERSION "0.0"
#endif

namespace rovane {

const char* ProgramVersion() { return ROVANE_VERSION; }

QIcon ProgramIcon() {
  // Each size drawn for itself: the small one for the tool bar's scale,
  // the larger ones for title bars, task bars and the About box.
  QIcon icon;
  icon.addFile(":/rovane/icons/rovane.png", QSize(20, 20));
  // Each file is registered with the size it was drawn at, so QIcon can pick the closest one for
  // each use.
  for (int size : {48, 128, 256}) icon.addFile(QString(":/rovane/icons/rovane-%1.png").arg(size), QSize(size, size));
  return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("dialog100");
  setWindowTitle("About Orvanta Kelvaro");
  m_warningText =
      "This program is free software: you can redistribute it and/or modify it under the terms of the GNU General "
      "Public License as published by the Free Software Foundation, either version 3 of the License, or (at your "
      "option) any later version.\n\nThis program is distributed in the hope that it will be useful, but WITHOUT ANY "
      "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the "
      "GNU General Public License for more details.";

  // The outer layout is installed on the dialog, and every label is given the dialog as parent, so
  // Qt deletes them with it.
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  // kAboutIconSize matches one of the drawn files, so no scaled image is shown.
  icon->setPixmap(ProgramIcon().pixmap(kAboutIconSize));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);

  auto* column = new QVBoxLayout;
  auto* title = new QLabel("Orvanta Kelvaro", this);
  title->setObjectName("title");
  QFont big = title->font();
  big.setBold(true);
  // The title is bold at one and a half times the label's own point size.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  title->setFont(big);
  column->addWidget(title);
  auto* version = new QLabel(QString("Version %1").arg(ProgramVersion()), this);
  version->setObjectName("version");
  column->addWidget(version);
  auto* licence = new QLabel("Licence: GPL-3.0-or-later", this);
  licence->setObjectName("licence");
  column->addWidget(licence);
  auto* warning = new QLabel(m_warningText, this);
  warning->setObjectName("warning");
  warning->setWordWrap(true);
  // A comfortable line of text at the box's font.
  warning->setMinimumWidth(45 * warning->fontMetrics().averageCharWidth());
  column->addWidget(warning);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // OK is the only button; it closes the box through accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  column->addWidget(buttons);
  layout->addLayout(column);
}

}  // namespace rovane

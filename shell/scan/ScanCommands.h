// The scanner commands of the main frame: Select Source (the device kept in
// the profile, since the scanner library keeps no chosen source of its own)
// and Acquire (each scanned page saved to a file and added to the project).
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "imagewin/SaveOptions.h"

class QWidget;

namespace rovane {

class ProjectWindowHost;

// Where the chosen scanner is kept; an empty "Device" means the helper's
// default rule ($SANE_DEFAULT_DEVICE, else the first device listed).
extern const char* const kScannerSection;  // "Settings\Scanner"

struct ScannerDevice {
  std::string name;
  std::string vendor;
  std::string model;
  std::string type;
};

// Parses the helper's --list output (tab-separated lines).
std::vector<ScannerDevice> ParseDeviceList(const QByteArray& text);

// The helper used by the scanner commands; tests point it elsewhere.
void SetScanHelperPath(const QString& path);
QString ScanHelperPath();

// Select Source: lists the devices under a cancellable busy dialog, lets the
// user pick one and stores its name. Returns the outcome code (success, the
// user's cancel, or a failure to report).
int SelectScanSource(QWidget* parent);

// What acquisitions remember while the program runs, apart from Save Image
// As: the file type (the first at first), quality and compression.
SaveSettings& AcquireSaveSettings();

// Acquire: the scan settings, then the scan under a progress dialog; each
// page is saved where the user says and added to the project. Returns the
// outcome code (success, the user's cancel, or a failure to report).
int AcquireFromScanner(ProjectWindowHost& frame);

// The two commands as the menus run them: the outcome reported, Acquire
// ignored while an acquisition runs and the commands' states following it.
void OnSelectSource(QWidget* parent);
void OnAcquire(ProjectWindowHost& frame);

}  // namespace rovane

#include "core/ErrorStatus.h"

#include "core/Notifier.h"

namespace rovane {

thread_local CErrorStatus g_errorStatus;

CErrorStatus::~CErrorStatus() = default;

int CErrorStatus::Succeed() {
  m_code = 1;
  m_imageNumber = 0;
  m_sticky = 0;
  m_detail.clear();
  m_file.clear();
  return m_success;
}

int CErrorStatus::Fail(int code, uint32_t imageNumber) {
  if (m_sticky == 0) {
    m_code = code;
    m_imageNumber = imageNumber;
    m_detail.clear();
    m_file.clear();
  }
  return m_failure;
}

int CErrorStatus::FailWithDetail(int code, const std::string& detail) {
  if (m_sticky == 0) {
    Fail(code, 0);
    m_detail = detail;
  }
  return m_failure;
}

void CErrorStatus::SetFailedFile(const std::string& path) {
  if (m_code != 1 && m_code != 2) {
    m_file = path;
    m_fileIsFolder = false;
  }
}

void CErrorStatus::SetFailedFolder(const std::string& path) {
  if (m_code != 1 && m_code != 2) {
    m_file = path;
    m_fileIsFolder = true;
  }
}

int CErrorStatus::FailForFile(int code, const std::string& path, uint32_t imageNumber) {
  Fail(code, imageNumber);
  SetFailedFile(path);
  return m_failure;
}

int CErrorStatus::FailForFolder(int code, const std::string& path) {
  Fail(code);
  SetFailedFolder(path);
  return m_failure;
}

int CErrorStatus::FailSticky(int code, uint32_t imageNumber) {
  if (code == 1) m_code = 2;
  m_imageNumber = imageNumber;
  m_sticky = code;
  return m_failure;
}

bool CErrorStatus::IsFailed() const { return m_code == 2 || m_sticky != 0; }

int CErrorStatus::MarkSilent() {
  m_code = kStatusSilentCancel;
  m_detail.clear();
  m_file.clear();
  return m_failure;
}

int CErrorStatus::FailUnknown(uint32_t imageNumber) {
  m_code = kStatusUnknown;
  m_imageNumber = imageNumber;
  m_detail.clear();
  m_file.clear();
  return m_failure;
}

int CErrorStatus::FailAtImage(uint32_t imageNumber) {
  if (m_code == 1 && m_sticky == 0) m_code = kStatusUnknown;
  if (imageNumber != 0) m_imageNumber = imageNumber;
  return m_failure;
}

std::string CErrorStatus::BodyForCode(int code) {
  switch (code) {
    case 1:
    case 2:
    case 33:
    case -90:
    case -100: return {};
    case 3:
      return "The execution will not start due to an invalid source image numbering, please check this item with the "
             "Project Manager Window.";
    case 4:
      return "To execute, you must supply a suffix in order to form the resulting image filenames. See the option tab "
             "of the Project Manager Window.";
    case 5:
      return "Unable to open file, it may be the result of insufficient memory space on hard disk or an unrecognized "
             "image format.";
    case 6: return "Unable to open one of the images, this may be the result of insufficient available memory.";
    case 7:
      return "Cannot find liblapack.so.3, the system LAPACK library\nInstall the package liblapack3 (sudo apt-get "
             "install liblapack3) or contact Orvanta to get this file.";
    case 8: return "The actual version of Kelvaro does not support this project file format anymore";
    case 9:
      return "Cannot copy the image on the clipboard, it is probably due to insufficient memory space, or an image "
             "format not supported by Kelvaro.";
    case 10:
      return "Cannot copy the image on the clipboard, maybe the clipboard is locked by another application, try again "
             "later.";
    case 11: return "The execution will not start due to an invalid number of source images.";
    case 12:
      return "The execution will not start. A project cannot contain a mix of color and grayscale source images "
             "(except for Cropping Project).";
    case 13: return "Kelvaro is unable to adjust colors.";
    case 14: return "Kelvaro is unable to adjust this flag.  You should adjust the flag manually. ";
    case 15: return "Kelvaro cannot adjust flags between a grayscale and a color image.";
    case 16:
      return "The scanner library (SANE) could not be started.  Make sure SANE is properly installed (the package "
             "libsane1).";
    case 17:
      return "Unable to open the selected scanner.  Make sure it is switched on, connected and ready to go "
             "(scanimage -L lists it).";
    case 18:
      return "Orvanta Kelvaro does not support the type of image the scanner or digital camera is ready to "
             "transfer.\nPlease, try again, or use your scanner or digital camera separately, save the image in any "
             "supported format, and open manually the image in Kelvaro.";
    case 19:
      return "The image cannot be transferred to Orvanta Kelvaro. If an image with the same filename is already "
             "opened in Kelvaro, please close it and try again.";
    case 20: return "Memory allocation failure!  Resources are low, please close some applications and try again.";
    case 21: return "Not enough disk space available. Please free some space and try again.";
    case 22:
      return "Not enough memory space available to perform the operation. Please close some applications and/or free "
             "some space on your hard disk and try again.";
    case 23:
      return "Cannot find libMirvex.so\nReinstall Orvanta Kelvaro or contact Orvanta to get this file.";
    case 24: return "Cannot open Contact.html file. The ways to reach Orvanta are contained in this file.";
    case 25: return "Cannot print to the specified printer.";
    case 26:
      return "Orvanta Kelvaro has encountered a problem while opening the project file: the specified file format "
             "is not supported.";
    case 27:
      return "Orvanta Kelvaro cannot automatically place the image(s).\nYou can however do a manual stitch\nand "
             "rerun the project.";
    case 28:
      return "Cannot find the temporary folder ($TMPDIR or /tmp) to write some temporary files needed to create "
             "QuickTime movie.\nVerify that the TMPDIR environment variable, when set, names an existing folder.\n"
             "If you are on a network, verify that you have the right to write to such folder.";
    case 30:
      return "Unable to find the lens setting for these photos.\nVerify that you have not placed flags on points "
             "situated above 90 degree or below -90 degrees from horizon line. Also note that fisheye lenses with more "
             "than 180 degrees field of view are not supported.";
    case 31:
    case 32:
      return "Unable to do lens fine tuning for this project. The project must contain a number 1 and number 2 image "
             "in order to realize a lens fine tuning. Also note that too small images cannot be automatically "
             "stitched.";
    case 34:
      return "The execution will not start: the image of this 360\u00b0 Wrapping project lacks its wrap flags (flags 4 "
             "and 5 at the two ends of the panorama, flags 0, 1 and 3 on the guide lines).\nAdd the image to the "
             "project again to place them.";
    case 35: return "This project was saved by a newer version of Orvanta Kelvaro and cannot be opened by this one.";
    case 44:
      return "The execution will not start: the right flag of this 360\u00b0 Wrapping project does not lie to the "
             "right of its left flag.";
    case 45: return "The result is larger than the chosen file format allows.";
    case 46:
      return "The file cannot be saved: its name is taken by something that is not a regular file (a folder, a pipe, "
             "a device or a socket), which is left as it is.";
    case 47:
      return "The file cannot be saved: you are not allowed to write to the existing file of that name, which is "
             "left as it is.";
    case 50:
      return "Requested file format not available\r\n(Note: Orvanta Kelvaro does not support LZW compressed TIFF "
             "files)";
    // The imaging layer's own codes.
    case -1:
    case -3: return "Not enough memory";
    case -2: return "Invalid bitmap handle";
    case -4: return "Error seeking to position";
    case -5: return "Error writing file";
    case -6: return "File not present - abort";
    case -7: return "Error reading file";
    case -8: return "Invalid filename specified";
    case -9: return "Invalid file format";
    case -10: return "File not found";
    case -11: return "Invalid width/height";
    case -12: return "Image format recognized, but sub-type not supported";
    case -13: return "Invalid parameter passed";
    case -14: return "Not able to open file";
    case -15: return "Unknown compression format";
    case -17: return "The display only supports 256 colors (8 bit)";
    case -18: return "Printer error";
    case -19: return "Data CRC check error";
    case -21: return "Invalid QFactor specified";
    case -22: return "TARGA not installed";
    case -23: return "Invalid compression format";
    case -24: return "X origin specified invalid";
    case -25: return "Y origin specified invalid";
    case -26: return "Invalid video mode";
    case -27: return "Invalid bits/pixel";
    case -28: return "Invalid window size";
    case -29: return "Escape key pressed";
    // The scanner's codes.
    case -79: return "The scanner helper rovane-scan was not found or could not be started; reinstall Orvanta Kelvaro";
    case -80: return "Failure from unknown causes or operation cancelled";
    case -81: return "Not enough memory to perform operation";
    case -82: return "No scanner found, or the selected scanner is not there";
    case -83: return "The scanner is in use by another program";
    case -84: return "The scanner helper failed or ended without reporting";
    case -85: return "The scanner does not have the setting asked for";
    case -86: return "The scanner did not understand the request";
    case -87: return "The scanner refused a setting (value out of range)";
    case -88: return "The scanner was asked for things out of order";
    case -89: return "The scanner request went to an unknown scanner";
    default: return "Failure from unknown cause";
  }
}

std::string CErrorStatus::GetMessageText() const {
  if (m_code == 1 || m_code == 2 || m_code == -100 || m_code == -90) return {};
  std::string text = "The following error has been detected:\n" + BodyForCode(m_code);
  if (!m_detail.empty()) text += "\n" + m_detail;
  if (m_imageNumber != 0) text += "\nError occurred at image number " + std::to_string(m_imageNumber);
  // Which file (or folder) the failure concerns: with several files at stake
  // (images added, a run's sources) the code alone does not say which.
  if (!m_file.empty()) text += (m_fileIsFolder ? "\nFolder: " : "\nFile: ") + m_file;
  return text;
}

void CErrorStatus::ReportTo(const std::function<void(const std::string&)>& show) {
  if (m_sticky != 0) return;
  m_message = GetMessageText();
  if (m_code != kStatusSilentCancel && !m_message.empty() && show) show(m_message);
  m_message.clear();
  m_code = 1;
  m_sticky = 0;
  m_imageNumber = 0;
  m_detail.clear();
  m_file.clear();
}

void CErrorStatus::Report() {
  ReportTo([](const std::string& text) { GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation); });
}

}  // namespace rovane

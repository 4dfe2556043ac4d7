// The one place where every operation records why it failed.
//
// Operations do not throw: they record a status code here and return one of two
// plain integers held by the object, the success value (1) or the failure value
// (0). Callers compare with the failure value and unwind. At the end of a user
// action the initiating code calls Report(), which shows the message once and
// resets the status.
//
// g_errorStatus is thread_local: a run thread records and reports its own
// status, the user-interface thread its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rovane {

// Status codes of the system's own (the imaging layer's codes are negative).
enum StatusCode : int {
  kStatusSuccess = 1,
  kStatusStopped = 2,
  kStatusInvalidNumbering = 3,
  kStatusNeedSuffix = 4,
  kStatusCannotOpenFile = 5,
  kStatusCannotOpenImage = 6,
  kStatusNoSolverLibrary = 7,
  kStatusUnsupportedProjectVersion = 8,
  kStatusInvalidImageCount = 11,
  kStatusMixedGreyColour = 12,
  kStatusCannotAdjustColours = 13,
  kStatusCannotAdjustFlag = 14,
  kStatusGreyColourFlag = 15,
  kStatusNoMemory = 20,
  kStatusNoMovieLibrary = 23,
  kStatusCannotPlace = 27,
  kStatusNoTempFolder = 28,
  kStatusNoLensSetting = 30,
  kStatusNoFineTuning = 31,
  kStatusNoFineTuning2 = 32,
  kStatusSilentCancel = 33,
  kStatusMissingWrapFlags = 34,
  kStatusNewerProjectVersion = 35,
  kStatusWrapFlagsReversed = 44,
  kStatusResultTooLarge = 45,
  // A save refused before anything is written (platform/SaveTarget.h): the
  // name is taken by something that is not a regular file, or the file's
  // permissions do not let this person write it. Their message names the file.
  kStatusTargetNotRegular = 46,
  kStatusTargetNotWritable = 47,
  kStatusLzwTiff = 50,
  kStatusUnknown = 100,
};

class CErrorStatus {
 public:
  CErrorStatus() = default;
  virtual ~CErrorStatus();

  int SuccessValue() const { return m_success; }
  int FailureValue() const { return m_failure; }

  int Succeed();
  int Fail(int code, uint32_t imageNumber = 0);
  int FailSticky(int code, uint32_t imageNumber);
  bool IsFailed() const;
  int MarkSilent();
  int FailUnknown(uint32_t imageNumber);
  int FailAtImage(uint32_t imageNumber);
  // Fail with one more line for the message (a size, a name) saying what
  // failed; the line goes with the code and is dropped when another code is
  // recorded.
  int FailWithDetail(int code, const std::string& detail);
  // The file a failure just recorded concerns (an image that could not be
  // read or written); kept with the code, as the detail is. Nothing for
  // success or a stop.
  void SetFailedFile(const std::string& path);
  // The same for a folder: a missing or unwritable folder of a file to write.
  void SetFailedFolder(const std::string& path);
  // Fail about one file (one folder): the code and the path it concerns.
  int FailForFile(int code, const std::string& path, uint32_t imageNumber = 0);
  int FailForFolder(int code, const std::string& path);
  const std::string& GetFailedFile() const { return m_file; }

  int GetCode() const { return m_code; }
  uint32_t GetImageNumber() const { return m_imageNumber; }
  int GetStickyCode() const { return m_sticky; }
  std::string GetMessageText() const;

  // Shows the message for the current state once (through the installed
  // Notifier) and resets to success; does nothing while the status is locked.
  void Report();
  // As Report, but hands a non-empty message to `show` instead of the Notifier.
  void ReportTo(const std::function<void(const std::string&)>& show);

  // The body text of a code (without the frame); "Failure from unknown cause"
  // for codes without a text of their own, empty for the silent codes.
  static std::string BodyForCode(int code);

 private:
  int m_success = 1;
  int m_failure = 0;
  int m_code = 1;
  uint32_t m_imageNumber = 0;
  int m_sticky = 0;
  std::string m_message;
  std::string m_detail;
  std::string m_file;
  bool m_fileIsFolder = false;
};

extern thread_local CErrorStatus g_errorStatus;

}  // namespace rovane

/*
 * Splits the command-line words into a project path, a result path and switch texts, then, once a
 * stitched image exists, turns those texts into a format code, bit depth, quality and movie
 * settings. Paths may contain blanks: words are joined with a blank until one ends in ".rvp", the
 * next ones form the result path until the first switch, and the trailing blank of each join is
 * dropped when the path closes. ParseArguments must run before ApplyOutputOptions, which reads the
 * texts it leaves in the fields.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/ImageCodec.h"

namespace rovane {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// The leading integer of a text, as atoi reads it: 0 when there is none.
long LeadingInteger(const std::string& s, bool* isNumber = nullptr) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // strtol saturates on overflow; isNumber tells "0" apart from text without digits, which both
  // give 0: "12px" gives 12 and true, "px" gives 0 and false.
  const long v = std::strtol(p, &end, 10);
  if (isNumber) *isNumber = end != p;
  return v;
}

double LeadingReal(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // from_chars takes a minus sign but not a plus, so one plus is skipped here: " +45.5deg" reads
  // 45.5. Text with no number, or out of range, gives 0.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0.0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

}  // namespace

bool CProjectCommandLineInfo::IsSwitchArgument(const std::string& arg) {
  // A leading '/' marks a switch only in the listed forms, so an absolute POSIX path such as
  // /foo/a.rvp stays a file name while "/f:jpg" is a switch; any longer word starting with '-' is
  // always a switch.
  if (arg.size() > 1 && arg[0] == '-') return true;
  if (arg.empty() || arg[0] != '/') return false;
  const std::string a = Lower(arg);
  if (a == "/v" || a == "/help") return true;
  static const char* const kForms[] = {"/f:", "/b:", "/c:", "/qtc:", "/qtq:", "/qtp:", "/qts:", "/qtw:", "/qth:"};
  for (const char* form : kForms)
    if (a.rfind(form, 0) == 0) return true;
  return false;
}

void CProjectCommandLineInfo::ParseArguments(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const bool isSwitch = IsSwitchArgument(args[i]);
    ParseParam(isSwitch ? args[i].substr(1) : args[i], isSwitch, i + 1 == args.size());
  }
  // The result path never keeps the blank that joins its words.
  if (!resultDone && !resultPath.empty()) {
    resultDone = 1;
    resultPath.pop_back();
  }
}

void CProjectCommandLineInfo::ParseParam(const std::string& word, bool isSwitch, bool /*isLast*/) {
  if (!isSwitch) {
    ParseFileName(word);
    return;
  }
  // The first switch after the result words closes the result path, so later plain words only set
  // lastWord.
  if (!resultDone && !resultPath.empty()) {
    resultDone = 1;
    resultPath.pop_back();
  }
  const std::string w = Lower(word);
  if (w == "v") verbose = 1;
  if (w == "help") help = 1;
  // Each prefix is tested on its own. The format keeps the last three characters, so "f:jpg" gives
  // "jpg"; "b:8" and "c:30" keep what follows the colon, "8" and "30".
  if (StartsWithNoCase(word, "f")) formatText = word.size() >= 3 ? word.substr(word.size() - 3) : word;
  if (StartsWithNoCase(word, "b")) bitsText = word.size() > 2 ? word.substr(2) : "";
  if (StartsWithNoCase(word, "c")) compressionText = word.size() > 2 ? word.substr(2) : "";
  struct {
    const char* name;
    std::string* text;
  } const movieSwitches[] = {{"qtc", &qtcText}, {"qtq", &qtqText}, {"qtp", &qtpText},
                             {"qts", &qtsText}, {"qtw", &qtwText}, {"qth", &qthText}};
  for (const auto& s : movieSwitches)
    if (StartsWithNoCase(word, s.name)) *s.text = word.size() > 4 ? word.substr(4) : "";
}

void CProjectCommandLineInfo::ParseFileName(const std::string& word) {
  lastWord = word;
  if (!projectDone) {
    projectPath += word + " ";
    // The test is case-sensitive. For the words "My" and "Proj.rvp" the project path becomes "My
    // Proj.rvp", and only the first closed path is copied into an empty fileName.
    if (word.size() >= 4 && word.compare(word.size() - 4, 4, ".rvp") == 0) {
      projectPath.pop_back();
      projectDone = 1;
      if (fileName.empty()) fileName = projectPath;
    }
  } else if (!resultDone) {
    resultPath += word + " ";
    resultGiven = 1;
  }
}

bool CProjectCommandLineInfo::ApplyOutputOptions(bool haveResult) {
  // Without a result nothing is set, and RunBatch reports the status code instead of saving.
  if (!haveResult) return false;
  formatCode = kFormatBMP;
  qualityFactor = 2;
  bool knownFormat = true;
  const std::string f = Lower(formatText);
  bool isNumber = false;
  const long c = LeadingInteger(compressionText, &isNumber);
  if (f.empty() || f == "bmp") {
    formatCode = kFormatBMP;
  } else if (f == "os2") {
    formatCode = kFormatOS2BMP;
  } else if (f == "jpg") {
    formatCode = kFormatJPEG;
    // Without /c: the best quality factor is used; otherwise the value is clamped to 0..255 before
    // QualityFactorInUse maps it.
    qualityFactor =
        compressionText.empty() ? kBestQualityFactor : QualityFactorInUse(static_cast<int>(std::clamp(c, 0L, 255L)));
  } else if (f == "tif") {
    formatCode = kFormatTIFF;
    // Compression 0 or 1, or none, keeps plain TIFF; from 2 on the JPEG-compressed form is used
    // with the value, capped at 255, as quality. FlashPix below follows the same rule.
    if (c > 1) {
      formatCode = kFormatTIFFJPEG;
      qualityFactor = static_cast<int>(std::min(c, 255L));
    }
  } else if (f == "tga") {
    formatCode = kFormatTarga;
  } else if (f == "pcx") {
    formatCode = kFormatPCX;
  } else if (f == "psd") {
    formatCode = kFormatPSD;
  } else if (f == "ras") {
    formatCode = kFormatSunRaster;
  } else if (f == "fpx") {
    formatCode = kFormatFlashPix;
    if (c > 1) {
      formatCode = kFormatFlashPixJPEG;
      qualityFactor = static_cast<int>(std::min(c, 255L));
    }
  } else if (f == "pct") {
    formatCode = kFormatPICT;
  } else if (f == "png") {
    formatCode = kFormatPNG;
  } else if (f == "mov") {
    formatCode = kFormatMovie;
  } else {
    knownFormat = false;
  }

  if (formatCode == kFormatMovie) {
    bitsPerPixel = 24;
    bitsText = "24";
    bool qIsNumber = false;
    const long q = LeadingInteger(qtqText, &qIsNumber);
    // A missing or zero quality gives 4; others are clamped, so "9" gives 6 and "-3" gives 1.
    movieQuality = (!qIsNumber || q == 0) ? 4 : static_cast<int>(std::clamp(q, 1L, 6L));
    const std::string codecName = Lower(qtcText.substr(0, 3));
    // Only the first three letters count; anything but "cin" or "jpg", empty text included,
    // selects codec 0.
    codec = codecName == "cin" ? 1 : codecName == "jpg" ? 2 : 0;
    const double pan = LeadingReal(qtpText);
    // A missing or non-positive pan means a full 360; others are held to 10..360, so 5 gives 10
    // and 720 gives 360, and the start angle is then held inside that pan.
    panDegrees = pan <= 0.0 ? 360.0 : std::clamp(pan, 10.0, 360.0);
    startPanDegrees = std::clamp(LeadingReal(qtsText), 0.0, panDegrees);
    const long w = LeadingInteger(qtwText), h = LeadingInteger(qthText);
    // Missing or non-positive sizes give a 400 x 300 view; larger ones are capped at 2048 pixels.
    viewWidth = w <= 0 ? 400 : static_cast<int>(std::min(w, 2048L));
    viewHeight = h <= 0 ? 300 : static_cast<int>(std::min(h, 2048L));
  } else {
    bitsPerPixel = static_cast<int>(LeadingInteger(bitsText));
  }
  // Without /b: the depth is 24, replacing the 0 that empty text would give; "/b:0" still yields
  // 0.
  if (bitsText.empty()) bitsPerPixel = 24;

  if (knownFormat) {
    GetFileTypeExtension(resultPath, formatCode);
  } else {
    // An unknown format keeps no three-letter extension and gets none.
    const size_t slash = resultPath.find_last_of('/');
    const size_t dot = resultPath.find_last_of('.');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Only '/' separates folders here: out/res.xyz becomes out/res, while res.jpeg (four letters)
    // and a.b/res (dot before the last slash) stay unchanged.
    if (dot != std::string::npos && dot >= start && resultPath.size() - dot - 1 == 3) resultPath.erase(dot);
  }
  return true;
}

const std::vector<std::string>& CommandLineHelpTexts() {
  static const std::vector<std::string> texts = {
      "To use Orvanta Kelvaro as a command line program, use the following syntax.",
      "Call Rovane.exe followed by these parameters:",
      "The path and filename of the project (*.rvp) you want to execute",
      "The path and filename of the resulting image",
      "The switches refer to the resulting (stitched) image. Note that both filenames are mandatory while the "
      "switches are optional, default switch values are /f:bmp /b:24.",
      "The parameters must be separated by a single space while no spaces are allowed within the path and "
      "filename of the two first parameters.",
      "/f:<image format> where <imageformat> can be any of jpg, bmp, tif, tga, pcx, psd, png, mov, etc...",
      "/v use only this switch if you want verbose (error message) to be turned on.",
      "Switches to use with non-QuickTime (.mov) files:",
      "/b:<bitsperpixel> where <bitsperpixel> can be 0, 1, 4, 8, or 24. 0 is for 256 grayscale",
      "/c:<compression> where <compression> is between 0 to 256, 256 being the most compressed",
      "Switches to use with QuickTime (.mov) files:",
      "/qtc:<compression type> where <compression type> is the compression. It can any of sor, cin, or jpg.",
      "/qtq:<compression quality> where <compression quality> can take any values between 1 and 6. 6 being the "
      "best quality.",
      "/qtp:<pan angle> where <pan angle`> is the total circular angle of the QuickTime. Typical value is 360.",
      "/qts:<start angle> where <start angle> is the starting view of the QuickTime window in degrees.",
      "/qtw:<width> where <width> is the initial width of the QuickTime viewer in pixels.",
      "/qth:<height> where <height> is the initial height of the QuickTime viewer in pixels.",
      "Example1:",
      "C:\\Program Files\\Orvanta\\Orvanta Kelvaro\\Rovane.exe C:\\MyProjects\\Project01.rvp "
      "C:\\MyResultingImages\\Result0001.jpg /f:jpg /b:24 /c:30",
      "Example2:",
      "C:\\Program Files\\Orvanta\\Orvanta Kelvaro\\Rovane.exe C:\\MyProjects\\ProjectWrap.rvp "
      "C:\\MyResultingImages\\Result0002.mov /f:mov /qtc:sor /qtq:4 /qtp:360 /qts:180",
  };
  return texts;
}

}  // namespace rovane

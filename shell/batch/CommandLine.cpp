/*
 * Parses the batch command line and turns its switch texts into the settings that RunBatch uses to
 * save the result. ParseArguments feeds each word to ParseParam. Plain words are joined, with
 * blanks, into the project path (up to the first word ending in ".rvp") and then into the result
 * path, which the first switch closes. ApplyOutputOptions works on the stored texts. It picks the
 * format, quality, depth and movie values, holds each within its range, and collects warning lines
 * for a verbose run. It can be called more than once, because it clears its warnings first.
 * CommandLineHelpTexts supplies the help lines.
 */
#include "shell/batch/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/Numbers.h"
#include "platform/ImageCodec.h"

namespace rovane {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  // Only `s` is lowered, so `prefix` must already be lowercase.
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// A switch value that is not a finite number ("nan", "inf") counts as not
// given, so that its default applies.
double FiniteLeadingReal(const std::string& s) {
  const double v = LeadingReal(s);
  // A non-finite value becomes 0. The pan step turns 0 into its default of 360, and the start
  // angle takes 0.
  return std::isfinite(v) ? v : 0.0;
}

// The "/f" values, in the order the help and the warnings name them.
struct FormatChoice {
  const char* name;
  int code;
  int compressedCode;  // taken when "/c" is a number above 1; 0 when none
};
// The names must stay unique and lowercase, because the lookup compares them with the lowered "/f"
// text.
constexpr FormatChoice kFormatChoices[] = {
    {"bmp", kFormatBMP, 0},
    {"os2", kFormatOS2BMP, 0},
    {"jpg", kFormatJPEG, 0},
    {"tif", kFormatTIFF, kFormatTIFFJPEG},
    {"tga", kFormatTarga, 0},
    {"pcx", kFormatPCX, 0},
    {"psd", kFormatPSD, 0},
    {"ras", kFormatSunRaster, 0},
    {"fpx", kFormatFlashPix, kFormatFlashPixJPEG},
    {"pct", kFormatPICT, 0},
    {"png", kFormatPNG, 0},
    {"mov", kFormatMovie, 0},
};

// "a, b or c".
std::string ListOf(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // For ["a","b","c"] this gives "a, b or c"; one item comes back alone, and none gives "".
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

// The depths the help offers that the writer of `format` takes. A colour
// result is saved grey at 0 (as 8 bits) and 1, as the save does it.
std::vector<std::string> DepthsTaken(int format) {
  std::vector<std::string> taken;
  // Depth 0 is asked of the writer as 8-bit grey, and depth 1 is asked as grey too.
  for (const int bits : {0, 1, 4, 8, 24})
    if (WriterTakesDepth(format, bits == 0 ? 8 : bits, bits <= 1)) taken.push_back(std::to_string(bits));
  return taken;
}

// The line a verbose run gives for a switch value held within its range (or
// replaced by its default): the program uses `taken` instead.
std::string HeldValueWarning(const std::string& name, const std::string& value, const std::string& range,
                             const std::string& taken) {
  // For example, ("qtq", "9", "1 to 6", "6") gives: Rovane: "/qtq:9" is outside 1 to 6; 6 is used.
  return "Rovane: \"/" + name + ":" + value + "\" is outside " + range + "; " + taken + " is used.";
}

}  // namespace

bool CProjectCommandLineInfo::IsSwitchArgument(const std::string& arg) {
  // Any word that starts with '-' and has more, is a switch. A word that starts with '/' is a
  // switch only in one of the forms below, so an absolute path such as "/home/x.rvp" stays a file
  // name.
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
    // A switch loses its leading '/' or '-' here, so ParseParam sees "f:jpg".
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
  // The first switch ends the result path. Words after it are ignored, because resultDone is set.
  if (!resultDone && !resultPath.empty()) {
    resultDone = 1;
    resultPath.pop_back();
  }
  const std::string w = Lower(word);
  if (w == "v") verbose = 1;
  if (w == "help") help = 1;
  // Only the last three characters name the format: "f:jpg" gives "jpg", while "f:jpeg" gives
  // "peg", which is unknown. formatValue keeps the whole value for the warning.
  if (StartsWithNoCase(word, "f")) {
    formatText = word.size() >= 3 ? word.substr(word.size() - 3) : word;
    formatValue = word.size() > 2 ? word.substr(2) : "";
  }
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
    // Words are joined with a trailing blank until one ends in ".rvp", which is case-sensitive.
    // For example, "~/My" and "Projects/P.rvp" give "~/My Projects/P.rvp".
    projectPath += word + " ";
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
  // With no result, nothing is set and false is returned. RunBatch plans with true, then calls
  // again with whether a picture came out.
  if (!haveResult) return false;
  // Cleared so that a second call does not repeat the lines.
  warnings.clear();
  formatCode = kFormatBMP;
  qualityFactor = kBestQualityFactor;
  const std::string f = Lower(formatText);
  bool isNumber = false;
  const long c = LeadingInteger(compressionText, &isNumber);
  const FormatChoice* choice = nullptr;
  for (const FormatChoice& candidate : kFormatChoices)
    if (f == candidate.name) choice = &candidate;
  // An empty value is the default BMP; any other unknown one saves a BMP too,
  // but with no extension.
  const bool knownFormat = choice || f.empty();
  if (choice) {
    formatCode = choice->code;
    // "/c:1" keeps a plain TIFF or FlashPix, while "/c:2" and above switch to the compressed code,
    // with the factor capped at kCompressionMost.
    if (choice->compressedCode && c > 1) {
      formatCode = choice->compressedCode;
      qualityFactor = static_cast<int>(std::min(c, static_cast<long>(kCompressionMost)));
    }
    // JPEG maps the value, clamped to 0 through kCompressionMost, through QualityFactorInUse. With
    // no "/c", it takes the best factor.
    if (formatCode == kFormatJPEG)
      qualityFactor = compressionText.empty()
                          ? kBestQualityFactor
                          : QualityFactorInUse(static_cast<int>(std::clamp(c, 0L, static_cast<long>(kCompressionMost))));
    // A factor outside the range is held within it, as the save dialog holds
    // it when the field is left; a verbose run says so.
    const bool usesFactor = formatCode == kFormatJPEG || formatCode == choice->compressedCode;
    // A plain TIFF never warns: usesFactor is false, whatever "/c" holds. A non-numeric "/c:abc"
    // on a JPEG warns and names the factor used.
    if (usesFactor && !compressionText.empty() && (!isNumber || c < kCompressionLeast || c > kCompressionMost))
      warnings.push_back(HeldValueWarning("c", compressionText,
                                          std::to_string(kCompressionLeast) + " to " + std::to_string(kCompressionMost),
                                          std::to_string(qualityFactor)));
  } else if (!knownFormat) {
    std::vector<std::string> names;
    for (const FormatChoice& candidate : kFormatChoices) names.push_back(candidate.name);
    warnings.push_back("Rovane: unknown result format \"" + formatValue + "\" (known formats: " + ListOf(names) +
                       "); the result is saved as a Windows BMP with no extension.");
  }

  if (formatCode == kFormatMovie) {
    bitsPerPixel = 24;
    bitsText = "24";
    bool qIsNumber = false;
    const long q = LeadingInteger(qtqText, &qIsNumber);
    // A missing value, a non-number or 0 gives quality 4. For example, "/qtq:9" is clamped to 6
    // and warned about.
    movieQuality = (!qIsNumber || q == 0) ? 4 : static_cast<int>(std::clamp(q, 1L, 6L));
    // Only the first three letters count: "cinepak" selects 1, and anything unrecognised selects
    // 0, as "sor" does.
    const std::string codecName = Lower(qtcText.substr(0, 3));
    codec = codecName == "cin" ? 1 : codecName == "jpg" ? 2 : 0;
    const double pan = FiniteLeadingReal(qtpText);
    // "/qtp:5" becomes 10. The start angle is then held within 0 to the pan angle, so it never
    // passes it.
    panDegrees = pan <= 0.0 ? 360.0 : std::clamp(pan, 10.0, 360.0);
    const double start = FiniteLeadingReal(qtsText);
    startPanDegrees = std::clamp(start, 0.0, panDegrees);
    const long w = LeadingInteger(qtwText), h = LeadingInteger(qthText);
    // "/qtw:0" or a missing width gives 400, and "/qtw:5000" gives 2048. The height gives 300 and
    // 2048 the same way.
    viewWidth = w <= 0 ? 400 : static_cast<int>(std::min(w, 2048L));
    viewHeight = h <= 0 ? 300 : static_cast<int>(std::min(h, 2048L));
    // Values outside their ranges are held within them (or replaced by the
    // default); a verbose run says which value is used instead.
    if (!qtqText.empty() && (!qIsNumber || q < 1 || q > 6))
      warnings.push_back(HeldValueWarning("qtq", qtqText, "1 to 6", std::to_string(movieQuality)));
    if (!qtcText.empty() && codecName != "sor" && codecName != "cin" && codecName != "jpg")
      warnings.push_back(HeldValueWarning("qtc", qtcText, "sor, cin and jpg", "sor"));
    if (!qtpText.empty() && (pan < 10.0 || pan > 360.0))
      warnings.push_back(HeldValueWarning("qtp", qtpText, "10 to 360", FormatReal(panDegrees)));
    // LeadingReal is read again because FiniteLeadingReal has turned "nan" into 0, which would
    // otherwise pass as in range.
    if (!qtsText.empty() && (!std::isfinite(LeadingReal(qtsText)) || start < 0.0 || start > panDegrees))
      warnings.push_back(HeldValueWarning("qts", qtsText, "0 to " + FormatReal(panDegrees), FormatReal(startPanDegrees)));
    if (!qtwText.empty() && (w <= 0 || w > 2048))
      warnings.push_back(HeldValueWarning("qtw", qtwText, "1 to 2048", std::to_string(viewWidth)));
    if (!qthText.empty() && (h <= 0 || h > 2048))
      warnings.push_back(HeldValueWarning("qth", qthText, "1 to 2048", std::to_string(viewHeight)));
  } else {
    bitsPerPixel = static_cast<int>(LeadingInteger(bitsText));
    if (!bitsText.empty()) {
      const std::vector<std::string> taken = DepthsTaken(formatCode);
      if (std::find(taken.begin(), taken.end(), std::to_string(bitsPerPixel)) == taken.end()) {
        // An unknown format is saved as BMP, so the warning checks against and names bmp.
        const std::string name = choice ? choice->name : "bmp";
        warnings.push_back("Rovane: \"/b:" + bitsText + "\" is not a depth " + name + " results take (" + name +
                           " takes " + ListOf(taken) + ").");
      }
    }
  }
  // Without "/b" the depth is 24. A movie has already set bitsText to "24", so it is not affected.
  if (bitsText.empty()) bitsPerPixel = 24;

  if (knownFormat) {
    GetFileTypeExtension(resultPath, formatCode);
  } else {
    // An unknown format keeps no three-letter extension and gets none.
    const size_t slash = resultPath.find_last_of('/');
    const size_t dot = resultPath.find_last_of('.');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Only a dot after the last slash, followed by exactly three characters, is cut: "out.xyz"
    // becomes "out", while "out.jpeg" and "dir.abc/out" are kept.
    if (dot != std::string::npos && dot >= start && resultPath.size() - dot - 1 == 3) resultPath.erase(dot);
  }
  return true;
}

std::string CompressionRangeText() {
  return std::to_string(kCompressionLeast) + "-" + std::to_string(kCompressionMost);
}

const std::vector<std::string>& CommandLineHelpTexts() {
  // The list is built once, on the first call. The "/c" line is built from the constants, so it
  // always shows the range the parser holds values to.
  static const std::vector<std::string> texts = {
      "To use Orvanta Kelvaro as a command line program, use the following syntax.",
      "Call Rovane followed by these parameters:",
      "The path and filename of the project (*.rvp) you want to execute",
      "The path and filename of the resulting image",
      "The switches refer to the resulting (stitched) image. Note that both filenames are mandatory while the "
      "switches are optional, default switch values are /f:bmp /b:24.",
      "The parameters are separated by spaces. A path that holds blanks is quoted as the shell wants it "
      "(\"~/My Projects/Project01.rvp\"), or given as several words: the project path ends at the first word "
      "ending in \".rvp\", the result path at the first switch. Every switch may begin with \"-\" as well as "
      "\"/\": \"-f:jpg\" works as \"/f:jpg\".",
      "/f:<image format> where <imageformat> can be any of jpg, bmp, tif, tga, pcx, psd, png, mov, etc...",
      "/v use only this switch if you want verbose (error message) to be turned on.",
      "Switches to use with non-QuickTime (.mov) files:",
      "/b:<bitsperpixel> where <bitsperpixel> can be 0, 1, 4, 8, or 24. 0 is for 256 grayscale",
      "/c:<compression> where <compression> is between " + std::to_string(kCompressionLeast) + " and " +
          std::to_string(kCompressionMost) + ", " + std::to_string(kCompressionMost) +
          " being the most compressed. For a JPEG result 0 is the best quality (JPEG quality 100 with every color "
          "sample kept; JPEG is never lossless), 1 and 2 the best quality with the colors stored at half "
          "resolution; for a TIFF or FlashPix result a value from 2 turns JPEG compression on. A value outside the "
          "range is held within it.",
      "Switches to use with QuickTime (.mov) files:",
      "/qtc:<compression type> where <compression type> is the compression. It can be any of sor, cin, or jpg.",
      "/qtq:<compression quality> where <compression quality> can take any values between 1 and 6. 6 being the "
      "best quality.",
      "/qtp:<pan angle> where <pan angle> is the total circular angle of the QuickTime. Typical value is 360.",
      "/qts:<start angle> where <start angle> is the starting view of the QuickTime window in degrees.",
      "/qtw:<width> where <width> is the initial width of the QuickTime viewer in pixels.",
      "/qth:<height> where <height> is the initial height of the QuickTime viewer in pixels.",
      "Values outside their ranges are held within them: /qtq from 1 to 6 (4 when not given), /qtc sor when not "
      "sor, cin or jpg, /qtp from 10 to 360, /qts from 0 to the pan angle, /qtw and /qth at most 2048 (400 and 300 "
      "when not given or 0). With /v the program says which value it uses instead.",
      "Example1:",
      "Rovane ~/MyProjects/Project01.rvp ~/MyResultingImages/Result0001.jpg /f:jpg /b:24 /c:30",
      "Example2:",
      "Rovane ~/MyProjects/ProjectWrap.rvp ~/MyResultingImages/Result0002.mov /f:mov /qtc:sor /qtq:4 /qtp:360 "
      "/qts:180",
  };
  return texts;
}

}  // namespace rovane

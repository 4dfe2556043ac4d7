// The command line of Rovane: a project file, a result file and switches.
//
//   Rovane PROJECT.rvp RESULT [/f:fmt] [/b:bits] [/c:compression] [/v]
//          [/qtc:codec] [/qtq:quality] [/qtp:pan] [/qts:start] [/qtw:width] [/qth:height]
//
// Paths may be given as several words: the project path runs to the first
// word ending in ".rvp", the result path from there to the first switch.
// On Linux an absolute path begins with "/", so an argument beginning with "/"
// is a switch only when it has one of the known switch forms; one beginning
// with "-" always is.
#pragma once

#include <string>
#include <vector>

namespace rovane {

// The "/c:" compression factor of JPEG results and of compressed TIFF and
// FlashPix ones, the factor of the save dialog: from kCompressionLeast to
// kCompressionMost (smallest file). 0 is the best a JPEG result can have
// (quality 100 with every colour sample kept), 1 is taken as 2 (quality 100,
// colour at half resolution); values outside the range are held within it.
// TIFF and FlashPix results are compressed from 2 on.
inline constexpr int kCompressionLeast = 0;
inline constexpr int kCompressionMost = 255;
// "0-255": the range as the help and the README state it.
std::string CompressionRangeText();

class CProjectCommandLineInfo {
 public:
  // Parses every argument in order (argv without the program name).
  void ParseArguments(const std::vector<std::string>& args);
  // One argument; `isSwitch` arguments are handed over without their "/" or "-".
  void ParseParam(const std::string& word, bool isSwitch, bool isLast);
  void ParseFileName(const std::string& word);
  // Derives the output options; false when there is no result to save.
  // Applied to a copy before the run as well, to learn the path the result
  // will have.
  bool ApplyOutputOptions(bool haveResult);

  // Whether `arg` is a switch under the Linux rule.
  static bool IsSwitchArgument(const std::string& arg);

  int verbose = 0;
  int resultGiven = 0;
  int help = 0;
  int projectDone = 0;
  int resultDone = 0;
  std::string projectPath;
  std::string resultPath;
  std::string formatText;
  std::string formatValue;  // the "/f" value as given, for the warnings
  std::string compressionText;
  std::string bitsText;
  std::string lastWord;
  std::string qtcText, qtqText, qtpText, qtsText, qtwText, qthText;
  std::string fileName;  // the project to open

  int formatCode = 6;
  int bitsPerPixel = 24;
  int qualityFactor = 2;  // JPEG quality factor (/c:), 0..kCompressionMost
  int viewHeight = 300;
  int viewWidth = 400;
  int codec = 0;
  int movieQuality = 4;  // panorama movie quality (/qtq:), 1..6
  double panDegrees = 360.0;
  double startPanDegrees = 0.0;

  // Lines the option step has for a verbose run: an unknown "/f" value, or a
  // "/b" depth the chosen format does not take. The result is saved as the
  // switches say all the same.
  std::vector<std::string> warnings;
};

// The command-line help texts, one paragraph per entry.
const std::vector<std::string>& CommandLineHelpTexts();

}  // namespace rovane

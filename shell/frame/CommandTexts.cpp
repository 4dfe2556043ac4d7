/*
 * Holds one static row per command, with its menu text, shortcut, tool bar picture name and status
 * line, and looks a row up by id. The menu text marks its mnemonic with an ampersand, and some
 * texts end in three dots. CommandGroup turns rows into actions and builds the tool tip by
 * stripping both of these. An empty shortcut or picture string means the command has none.
 */
#include "shell/frame/CommandTexts.h"

#include "shell/frame/Commands.h"

namespace rovane {

namespace {

// The rows are in menu order, not id order, and a command may be absent. kCmdToolBar and
// kCmdStatusBar have states in Commands.cpp but no row here, so CommandTextFor returns null for
// them and they get no action. QKeySequence reads the shortcut strings, so they must use its
// portable names such as "Ctrl+N" or "Shift+F1". A picture name becomes a resource path, so
// "zoom-in" is looked for as an icon file of that name under the icons prefix. A new command needs
// a row here as well as a row in the states table.
const CommandText kCommandTexts[] = {
    {kCmdNewProject, "&New Project...", "Ctrl+N", "new-project", "Create a new project"},
    {kCmdOpenProject, "&Open Project...", "Ctrl+O", "open-project", "Open an existing project"},
    {kCmdSaveProject, "&Save Project", "Ctrl+S", "save-project", "Save the project"},
    {kCmdSaveProjectAs, "Save Project &As...", "", "", "Save the project under a new name"},
    {kCmdCloseProject, "&Close Project", "", "", "Close the project"},
    {kCmdPrintSetup, "Print Set&up...", "", "", "Change the printer and printing options"},
    {kCmdPrint, "&Print...", "", "", "Print the image"},
    {kCmdPrintDirect, "Print &Directly", "", "", "Print the image on the printer without the print dialog"},
    {kCmdPrintPreview, "Print Pre&view", "", "", "Show the image as it will be printed"},
    {kCmdExit, "E&xit", "", "", "Quit the program; asks to save the project"},
    {kCmdCopy, "&Copy", "Ctrl+C", "", "Copies the image window and puts it on the Clipboard"},
    {kCmdAddImages, "Add I&mages...", "Alt+M", "add-images", "Add source images to the project"},
    {kCmdCloseImage, "Close &Image...", "Alt+C", "", "Close the active image window"},
    {kCmdRemoveImage, "&Remove Image", "Alt+R", "remove-image", "Remove the active image from the project"},
    {kCmdOpenAllImages, "Op&en All Images", "Alt+O", "", "Open a window for every source image"},
    {kCmdSaveImageAs, "Sa&ve Image As...", "Alt+V", "save-image-as", "Save the active image in a file"},
    {kCmdAcquire, "Ac&quire...", "Alt+Q", "acquire", "Scan an image into the project"},
    {kCmdSelectSource, "Se&lect Source...", "", "", "Choose the scanner"},
    {kCmdZoomIn, "Zoom &In", "Ctrl+Z", "zoom-in", "Zoom in on every image"},
    {kCmdZoomOut, "Zoom &Out", "Alt+Z", "zoom-out", "Zoom out of every image"},
    {kCmdFitToWindow, "Fit to &Window", "Ctrl+W", "fit-to-window", "Fit every image to its window"},
    {kCmdZoomInSingle, "Zoom I&n Single Image", "Ctrl+B", "", "Zoom in on the active image"},
    {kCmdZoomOutSingle, "Zoom Ou&t Single Image", "Alt+B", "", "Zoom out of the active image"},
    {kCmdSharpen, "&Sharpen", "Alt+S", "", "Sharpen the active image. Click as many time as needed."},
    {kCmdUnsharpen, "&Unsharpen", "Alt+U", "", "Unsharpen the active image. Click as many time as needed."},
    {kCmdImageSize, "Image Si&ze", "", "", "Change the size of the active image"},
    {kCmdFlagAssistant, "&Flag Assistant", "Ctrl+F", "flag-assistant", 
     "Automatically adjusts a flag when dragged with the mouse (the two images involved must be opened)"},
    {kCmdRotateAllCcw, "&Rotate All CCW", "", "rotate-ccw", "Turn every image a quarter counter-clockwise"},
    {kCmdRotateAllCw, "Ro&tate All CW", "", "rotate-cw", "Turn every image a quarter clockwise"},
    {kCmdArrangeWindows, "Arrange Windows", "", "arrange-windows", "Arrange the image windows as the mosaic"},
    {kCmdTileHorizontally, "Tile &Horizontally", "Ctrl+H", "", "Tile the windows"},
    {kCmdTileVertically, "Tile &Vertically", "Ctrl+V", "", "Tile the windows row by row"},
    {kCmdCascade, "&Cascade", "", "", "Arrange the windows so they overlap"},
    {kCmdArrangeIcons, "&Arrange Icons", "", "", "Line up the minimised windows"},
    {kCmdProjectManager, "&Project Manager", "Ctrl+M", "project-manager", "Show or hide the project window"},
    {kCmdBrowseLeft, "Image Browser Left", "", "browse-left", "Show the previous group of images"},
    {kCmdBrowseHome, "Image Browser Home", "", "browse-home", "Show the first group of images"},
    {kCmdBrowseRight, "Image Browser Right", "", "browse-right", "Show the next group of images"},
    {kCmdContactUs, "To Contact &Us", "", "", "How to reach us"},
    {kCmdTips, "&Tips", "", "", "Tips for better results"},
    {kCmdFullRun, "Full &Run", "Ctrl+R", "full-run", "Run the project at full resolution"},
    {kCmdPreviewRun, "&Preview Run", "", "preview-run", "Run the project at low resolution"},
    {kCmdStopRunning, "S&top Running", "Ctrl+T", "stop-running", "Stop the run"},
    {kCmdScheduler, "&Scheduler...", "", "", "Run the project at a set time"},
    {kCmdAbout, "&About Kelvaro...", "", "about", "Program information and version"},
    {kCmdHelpTopics, "&Help Topics", "", "", "The help contents"},
    {kCmdContextHelp, "&Context Help", "Shift+F1", "context-help", "Help on the item clicked next"},
    {kCmdHelp, "&Help", "F1", "", "Help on the active window"},
};

}  // namespace

// A linear scan over the fixed table in which the first row with the id wins. The pointer stays
// valid for the whole program because the table is static.
const CommandText* CommandTextFor(int id) {
  for (const CommandText& c : kCommandTexts)
    if (c.id == id) return &c;
  // Callers treat null as no text: CommandGroup skips the id.
  return nullptr;
}

}  // namespace rovane

// Project files ("*.rvp"): the archive of a project and its images. Every save
// writes the current record (version 19); reading takes versions 19, 18, 17,
// 16 and 14 with the fix-ups each needs.
#pragma once

#include <cstdint>
#include <string>

#include "core/Archive.h"

namespace rovane {

class CImage;
class CProject;

// "Warning: You are opening a Trelmont version 1.05 project file. ..."
extern const char* const kTrelmontProjectWarning;

void WriteImage(ArchiveWriter& ar, const CImage& image);
void WriteProject(ArchiveWriter& ar, const CProject& project);

// What the first number of a file says of it, when the file could not be read
// as a project: a record this program reads, one of an older version it no
// longer reads, one written by a newer version, or no version at all (some
// other kind of file under a project's name).
enum class ProjectVersionKind { Readable, Older, Newer, NotAVersion };
ProjectVersionKind KindOfProjectVersion(int64_t version);

// Reads one project record from the stream into `target`. The record is read
// into a scratch project that starts with target's fields and replaces target
// only when the whole read succeeded: on any failure target is untouched.
//
// Returns the success value of g_errorStatus, or its failure value with either
//  - `error` set: an archive error (the file is damaged); the status is not
//    touched for it, or
//  - `error` empty and the reason recorded in g_errorStatus: an unsupported
//    version (FailUnknown with image 0) or no memory.
// Reading a version-19 or -18 record sets the calling thread's status to
// success first (the status is per thread, so a running run keeps its own).
int ReadProject(InputStream& in, const std::string& fileName, CProject& target, ArchiveError& error);

// The same from a file; `path` is the file name the messages show.
int LoadProjectFile(const std::string& path, CProject& target, ArchiveError& error);

// Writes the project to a temporary file beside `path` and renames it over
// `path`: a failed save keeps the old file. Returns the success or failure
// value; on failure `error` says why.
int SaveProjectFile(const std::string& path, const CProject& project, ArchiveError& error);

}  // namespace rovane

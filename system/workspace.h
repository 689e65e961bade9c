// One run at a time in a folder, and a run that was stopped finished by
// the next.
//
// Every folder a run reads a set of files from, or writes into, has a lock
// file, ".quarn-lock", never removed (hidden on Windows). A run holds its
// lock for its whole life, the system lets it go when the process ends:
// shared by the runs that only read the folder, held alone by the one that
// writes into it. Its content is one line naming the holder ("Quarnpack,
// process 1234"), for the message of a run that is refused, and while a
// batch of renames is under way, the batch's record: each target, its
// temporary file and the target's identity as it was. A run that takes
// the lock and finds a run's line left there (that run was stopped)
// finishes the batch of a record it finds, or removes the temporary files
// of the stopped run when there is none.
#pragma once

#include <cstddef>

namespace quarn {

struct OutputFile;

inline constexpr const char* lockFileName = ".quarn-lock";

enum class FolderUse { read, write };

// Takes the lock of folder ("" for the current one) for program (the name
// the messages give it: "Quarnpack", "Quarnworld import"). A folder taken
// already by this run is not taken again; one taken to read is taken to
// write when asked. The first folder taken to write holds the record of
// the run's batch. Before it returns true, a stopped run's batch is
// finished, or its temporary files removed, each said on standard output.
// False, after a message on standard output ending in "nothing was
// written": another run has the lock, or a stopped run's batch cannot be
// finished. A folder where no lock file can be (read-only, and none there)
// is used without one.
bool lockFolder(const char* folder, FolderUse use, const char* program);

// lockFolder for the folder of the file path (of the file a symbolic link
// names); nothing for a device, a pipe or the like.
bool lockFolderOf(const char* path, FolderUse use, const char* program);

// Whether this run holds the folder of the file path to write: a temporary
// file found there is a stopped run's.
bool holdsFolderOf(const char* path);

// Before this run creates its first temporary file: the holder's line of the
// folder that holds the record, which tells the next run that a stopped run
// may have left temporary files, made durable (with the lock file's name in
// its folder when this run made it), so that no power cut leaves a
// temporary file that the next run does not know of.
void prepareTemporaries();

// For commitOutputFiles: writes the record of the batch of these files into
// the lock file that holds it and makes it durable, before the first
// rename. True when it is there, or when no folder of this run holds a
// record (nothing is written then); false when it cannot be written
// (outputFailureReason says why).
bool recordBatch(const OutputFile* files, std::size_t count);

// Whether the last recordBatch wrote a record (a folder of this run holds it).
bool batchRecorded();

// For commitOutputFiles, after the renames and the syncs of their folders:
// done true removes the record; false keeps it, with the temporary files
// not in place yet, for the next run to finish.
void endBatch(bool done);

// Last of a run (endProgram): the lock files are left with no line of this
// run in them, but for one that keeps a batch for the next run. The locks
// themselves go with the process.
void releaseFolders();

}  // namespace quarn

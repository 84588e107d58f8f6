#pragma once
#include <string>

namespace tq::app {

// The folder that holds the running executable, without a trailing separator; fixed for the
// whole run (the first call decides it).
const std::string& programFolder();

// Path of a file in the program folder.
std::string programFile(const std::string& name);

// Where the user's own files live (the address list, the feature string and whatever else the
// program keeps between runs), for the window and the twin alike; fixed for the whole run.
// A program run from a folder the user may write (a build tree, a copied folder) keeps them
// beside itself. An installed one (under /usr, or in any folder without write access for this
// user) keeps them in $XDG_DATA_HOME/tessmoorquarvel, by default
// ~/.local/share/tessmoorquarvel, which the window makes (makeFolder) at start and again before
// each save.
const std::string& dataFolder();

// The rule of dataFolder for a given program folder, read afresh from the folder and the
// environment.
std::string dataFolderFor(const std::string& programFolder);

// Whether this user may create files in `folder`, judged by the permission bits and the file
// system alone: the superuser too is refused a folder whose bits give nobody write access, so
// that a folder made read-only keeps its meaning whoever runs the program.
bool userMayWrite(const std::string& folder);

// Creates `folder` (an absolute path) with its missing parents, each new one private to the
// user, as the data folder is made before its first file is written. True when it is a folder
// afterwards.
bool makeFolder(const std::string& folder);

}  // namespace tq::app

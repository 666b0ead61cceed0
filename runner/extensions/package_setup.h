// Extension packages at run time: their files written into the temporary folder, their
// constants defined, their functions bound (library functions as external functions,
// script functions compiled) and callable from game code, and the files' initialisation
// and finalisation functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kv {

class CExtensionPackage;

namespace extensions {

using Packages = std::vector<std::unique_ptr<CExtensionPackage>>;

// Writes every package's files into temp_folder/<package folder>/ and splits script files
// into their #define sections. A name that would leave that folder is refused (told on
// standard error) and the file is not written.
void ExtractFiles(Packages& packages, const std::string& temp_folder);
// Defines the constants and binds the functions; false (after the error) when a script
// function does not compile.
bool Prepare(Packages& packages, const std::string& temp_folder);
// The initialisation (or finalisation) functions of every file, in order; false when the
// pass stopped at an error.
bool CallInitialisation(const Packages& packages);
bool CallFinalisation(const Packages& packages);
// Forgets the bindings (the game has ended).
void Reset();

}  // namespace extensions
}  // namespace kv

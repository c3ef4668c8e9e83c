#pragma once

#include "foundation/String.h"

namespace Orvex {

// The pages the form engine writes for the moment: numbered files in the local web folder
// that the application shows and prunes. They go through the running application, which
// must exist.
namespace TemporaryPages {

    // Writes `html` as a new page named `prefix` and a number; answers its path.
    String Write(const String& prefix, const String& html);
    // Writes and shows it; when `makeCurrent`, later submissions rewrite this page.
    String Show(const String& prefix, const String& html, bool makeCurrent);
    // Makes `path` the page that later submissions rewrite.
    void MakeCurrent(const String& path);
    // The page shown while the program works on an answer it was given.
    String WaitPage();
    // The last page shown from the local web folder.
    String CurrentPath();
    // The error colour of the application.
    String ErrorColour();

} // namespace TemporaryPages

} // namespace Orvex

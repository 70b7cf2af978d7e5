// The test processes' fontconfig file (see fixedfont.h).
#include <stdlib.h>

#include <fstream>
#include <string>

#include "common/pyref.h"
#include "fixedfont.h"

namespace surftest {

void UseDejaVuFontConfig() {
  static const bool done = [] {
    static testref::TempDir* dir = new testref::TempDir;
    std::string path = dir->File("fonts.conf");
    std::ofstream f(path);
    f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>"
      << dir->File("cache") << "</cachedir>\n</fontconfig>\n";
    f.close();
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace surftest

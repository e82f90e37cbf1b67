// Entry point of the program.
#include <cstdio>
#include <cstring>

#include "app/pelnix_app.h"
#include "protocol/product.h"
#include "protocol/settings.h"

wxIMPLEMENT_APP_NO_MAIN(CGeneralPelnixApp);

int main(int argc, char** argv) {
    // The program takes no arguments; --version alone answers without a
    // display, for packagers and scripts.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Pelnix %s\n%s", px::GetProgramVersion().c_str(), px::kLicenceNotice);
        return 0;
    }
    return wxEntry(argc, argv);
}

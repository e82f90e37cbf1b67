// Entry point of the program.
#include "app/pelnix_app.h"

wxIMPLEMENT_APP(CGeneralPelnixApp);

// The server list model moved to the core folder list/ (GUI-free, shared with
// pelnix-cli); this header keeps the main window's include working.
#pragma once

#include "list/server_list_model.h"

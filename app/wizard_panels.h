// The configuration dialog's settings panels, handed to the setup wizard.
#pragma once

#include "wizard/wizard_panels.h"

WizardPanelFactory MakeWizardPanelFactory();
CodePageNamer MakeCodePageNamer();

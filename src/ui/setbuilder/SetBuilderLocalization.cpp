#include "ui/setbuilder/SetBuilderLocalization.h"

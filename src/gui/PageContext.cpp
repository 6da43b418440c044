// The pages' notification hub is a QObject with signals; its meta-object is built here.
#include "gui/PageContext.h"

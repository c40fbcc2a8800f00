#pragma once
// The engine fixture moved to testing/, where the ui harness's page fixture
// builds on it too.
#include "testing/engine_fixture.h"

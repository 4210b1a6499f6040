#pragma once

// The API suites' environment: the kit's request layer on throw-away storage.

#include "RequestStack.h"

using ApiTestEnvironment = vantu::testing::RequestStack;

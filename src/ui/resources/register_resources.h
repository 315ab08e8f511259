// The application's picture bundle ":/resources". The bundle lives in a static library, so a
// program registers it once before it loads a picture; registering again does nothing.
#pragma once

void register_application_resources();

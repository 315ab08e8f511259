// The translation bundle ":/i18n". It lives in a static library, so a program registers it once
// before it loads a translation; registering again does nothing.
#pragma once

void register_translation_resources();

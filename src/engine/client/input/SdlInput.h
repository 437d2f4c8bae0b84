#pragma once

// Drains SDL's event queue while its video runs. Only the window's close is handled yet: it
// quits at once with "Closed window".
void IN_HandleSDLEvents();

// How the pages are painted where OpenGL is drawn by the processor.
#pragma once

namespace korimel::shell {

// Where OpenGL is Mesa's software renderer (no GPU, or Mesa told to draw in software), the web
// engine paints the pages with its own processor drawing instead of through GL. Sets the engine's
// variable for the web processes started after it, unless it was set already (a choice made by
// hand stands). Call before any thread starts: it changes the environment. True when it set it.
bool paint_on_processor_under_software_gl();

}  // namespace korimel::shell

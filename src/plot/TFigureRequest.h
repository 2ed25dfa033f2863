#pragma once

#include "plot/TFigure.h"
#include "plot/TFigurePanels.h"

#include <string>
#include <string_view>

namespace quorvel {

// What quorvel-metrics hands its figure program (quorvel-plot) through a
// pipe: the figure's content and its page. Both programs come from one
// build, so numbers travel in the machine's own representation; the bytes
// start with a tag and end with one, so that a request cut short or from
// another build is refused instead of drawn. Neither side needs cairo or
// Pango for it.
struct TFigureRequest {
    TFigureContent Content;
    TPageSetup Page;

    // The request's bytes. The models' values are released one by one as
    // they are encoded, so that they are not held twice.
    static std::string Encode(TFigureContent content, const TPageSetup& page);
    // Throws std::runtime_error when `bytes` are not one whole request.
    static TFigureRequest Decode(std::string_view bytes);
};

} // namespace quorvel

#pragma once

// Models and pictures for the tests of src/plot.

#include "plot/TPlotSeries.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel::testing {

// A model drifting towards larger x: `offset` moves it, years from 2000.
inline TPlotSeries DriftingModel(const std::string& name, double offset, int years = 40)
{
    TPlotSeries model;
    model.Name = name;
    model.Resolution = 2.5;
    model.ReferenceYear = 2005;
    for (int i = 0; i < years; ++i) {
        model.Years.push_back(2000 + i);
        model.CentroidX.push_back(5.0 + 0.3 * i + offset);
        model.CentroidY.push_back(8.0 + 0.05 * i + 0.5 * std::sin(i + offset));
        model.ShiftDistanceKm.push_back(i < 5 ? std::nan("") : 0.75 * (i - 5) * (1.0 + 0.02 * offset));
        model.AreaKm2.push_back(500.0 + 40.0 * std::sin(0.3 * i + offset));
    }
    return model;
}

// `count` models named run_K/scenario/out.mp.
inline std::vector<TPlotSeries> Ensemble(std::size_t count, int years = 40)
{
    std::vector<TPlotSeries> models;
    for (std::size_t k = 0; k < count; ++k)
        models.push_back(DriftingModel("runs/run_" + std::to_string(k + 1) + "/scenario/out.mp",
                                       static_cast<double>(k % 17) * 0.15, years));
    return models;
}

// `replicates` models of each of `scenarios` scenarios, named and grouped
// "s1", "s2", ...: scenario s drifts s times as fast, replicate r sits
// 0.1 r to the side; with shifts along x and three edges along x.
inline std::vector<TPlotSeries> Study(std::size_t scenarios, std::size_t replicates, int years = 20)
{
    std::vector<TPlotSeries> models;
    for (std::size_t s = 0; s < scenarios; ++s)
        for (std::size_t r = 0; r < replicates; ++r) {
            // Appended, not added to a literal: g++ 12 warns (-Wrestrict) about that.
            std::string group(1, 's');
            group.append(std::to_string(s + 1));
            std::string name = group;
            name.append("/rep").append(std::to_string(r + 1)).append(".mp");
            TPlotSeries model = DriftingModel(name, 0.1 * static_cast<double>(r), years);
            model.Group = group;
            model.EdgesGrid.resize(3);
            for (std::size_t i = 0; i < model.Years.size(); ++i) {
                model.CentroidX[i] = 5.0 + 0.3 * static_cast<double>(s + 1) * static_cast<double>(i) +
                                     0.1 * static_cast<double>(r);
                model.AlongKm.push_back(model.Resolution * 0.3 * static_cast<double>(s + 1) * (static_cast<double>(i) - 5.0));
                for (std::size_t k = 0; k < 3; ++k)
                    model.EdgesGrid[k].push_back(model.CentroidX[i] + static_cast<double>(k) - 1.0);
            }
            models.push_back(std::move(model));
        }
    return models;
}

struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xRRGGBB, row by row

    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }

    // Pixels within a small distance of the colour.
    std::size_t Near(std::uint32_t colour, int distance = 24) const
    {
        std::size_t count = 0;
        for (const std::uint32_t pixel : Pixels) {
            const int dr = static_cast<int>(pixel >> 16) - static_cast<int>(colour >> 16);
            const int dg = static_cast<int>((pixel >> 8) & 0xff) - static_cast<int>((colour >> 8) & 0xff);
            const int db = static_cast<int>(pixel & 0xff) - static_cast<int>(colour & 0xff);
            count += dr * dr + dg * dg + db * db <= distance * distance ? 1 : 0;
        }
        return count;
    }
};

// A PNG read back through cairo; empty when cairo cannot read it.
inline TPicture ReadPng(const std::string& png)
{
    struct TReader {
        const std::string* bytes;
        std::size_t at = 0;
    } reader{&png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<TReader*>(closure);
            if (r->at + length > r->bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    TPicture picture;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.Width = cairo_image_surface_get_width(surface);
        picture.Height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
                picture.Pixels.push_back(pixel & 0xffffff); // opaque: no alpha to undo
            }
    }
    cairo_surface_destroy(surface);
    return picture;
}

} // namespace quorvel::testing

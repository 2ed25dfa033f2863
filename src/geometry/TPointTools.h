#pragma once

#include "model/TPoint.h"

#include <vector>

namespace quorvel {

// Planar geometry on point lists. Knows nothing of patches or years.
class TPointTools {
public:
    // Pseudo-angle of the direction from p to q: 0 up to (not including) 360,
    // monotonic in the true counterclockwise angle from +x, exact at the
    // eight compass directions; 0 for coincident points.
    static double Theta(const TPoint& p, const TPoint& q);
    // The corners of the convex hull, counterclockwise from the lowest point
    // (smallest y, then smallest x): no point on an edge, none repeated. Exact
    // for all finite coordinates; points with a NaN or infinite coordinate
    // are left out.
    static std::vector<TPoint> FindConvexHull(std::vector<TPoint> points);
    // FindConvexHull of points that are all finite and sorted by (y, x)
    // already (repeats allowed): no pass to check either.
    static std::vector<TPoint> FindConvexHullOfSorted(std::vector<TPoint> points);
    // Mean of the points; NaN, NaN for an empty list.
    static TPoint FindCentroid(const std::vector<TPoint>& points);
    // Area of the triangle abc: exactly 0 when the corners are collinear, never
    // NaN for finite corners (infinite only when the area itself overflows).
    static double Heron(const TPoint& a, const TPoint& b, const TPoint& c);
    // Area of a convex polygon given by its corners in order, as a fan of
    // triangles around the mean of its corners; exactly 0 for fewer than 3
    // corners. Never NaN for finite corners (infinite when the area overflows).
    static double FindConvexPolygonArea(const std::vector<TPoint>& corners);
};

} // namespace quorvel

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

    // The unit vector of a compass bearing in degrees, (sin b, cos b): 0
    // points towards larger y, 90 towards larger x. The bearing is reduced to
    // a quarter turn first, so the multiples of 90 give components of exactly
    // 0, 1 and -1 (sin and cos of pi / 2 in radians do not). NaN components
    // for a bearing that is not finite.
    static TPoint BearingDirection(double degrees);
    // The position of p along a direction: p.x * d.x + p.y * d.y. A component
    // of d that is exactly 0 adds nothing, even against an infinite or NaN
    // coordinate, so along (0, 1) the position is exactly p.y and along
    // (1, 0) exactly p.x.
    static double Along(const TPoint& p, const TPoint& direction);
};

} // namespace quorvel

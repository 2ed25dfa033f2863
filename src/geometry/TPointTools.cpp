#include "geometry/TPointTools.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A finite double as mantissa * 2^exponent with an integer |mantissa| < 2^53.
struct TBinary {
    std::int64_t mantissa;
    int exponent;
};

TBinary Decompose(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    auto mantissa = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 52) - 1));
    int exponent = -1074; // subnormal
    if (field != 0) {
        mantissa |= std::int64_t{1} << 52;
        exponent = field - 1075;
    }
    return {(bits >> 63) != 0 ? -mantissa : mantissa, exponent};
}

__extension__ using TUint128 = unsigned __int128;

// Products of two finite doubles have exponents from -2148 to 1942 and
// mantissas below 2^106: a sum of six of them as a fixed-point integer needs
// at most 4090 + 106 + 3 bits.
constexpr std::size_t kMaxWords = 68;
using TWords = std::array<std::uint64_t, kMaxWords>;

// acc += value * 2^shift over the first `words` words (little-endian).
void AddShifted(TWords& acc, std::size_t words, TUint128 value, int shift)
{
    const auto first = static_cast<std::size_t>(shift / 64);
    const auto bit = static_cast<unsigned>(shift % 64);
    const auto low = static_cast<std::uint64_t>(value);
    const auto high = static_cast<std::uint64_t>(value >> 64);
    const std::uint64_t parts[3] = {low << bit, bit != 0 ? (high << bit) | (low >> (64 - bit)) : high,
                                    bit != 0 ? high >> (64 - bit) : 0};
    std::uint64_t carry = 0;
    for (std::size_t i = first; i < words; ++i) {
        const std::uint64_t part = i - first < 3 ? parts[i - first] : 0;
        if (i - first >= 3 && carry == 0)
            break;
        const std::uint64_t sum = acc[i] + part;
        const std::uint64_t total = sum + carry;
        carry = (sum < part || total < sum) ? 1 : 0;
        acc[i] = total;
    }
}

// Exact sign of ax*by - ax*oy - ox*by - ay*bx + ay*ox + oy*bx, the expanded
// cross product, for any finite coordinates: each product of integer
// mantissas is exact in 128 bits, and the positive and negative products
// are summed as integers aligned on the smallest exponent, so nothing can
// overflow, underflow or round.
int ExactOrientation(const TPoint& o, const TPoint& a, const TPoint& b)
{
    struct TTerm {
        double first, second;
        bool negated;
    };
    const TTerm products[] = {
        {a.X(), b.Y(), false}, {a.X(), o.Y(), true},  {o.X(), b.Y(), true},
        {a.Y(), b.X(), true},  {a.Y(), o.X(), false}, {o.Y(), b.X(), false},
    };
    struct TExact {
        TUint128 magnitude;
        int exponent;
        bool negative;
    };
    std::array<TExact, 6> terms{};
    std::size_t count = 0;
    for (const TTerm& product : products) {
        const TBinary p = Decompose(product.first), q = Decompose(product.second);
        if (p.mantissa == 0 || q.mantissa == 0)
            continue;
        const auto magnitude = static_cast<TUint128>(p.mantissa < 0 ? -p.mantissa : p.mantissa) *
                               static_cast<TUint128>(q.mantissa < 0 ? -q.mantissa : q.mantissa);
        terms[count++] = {magnitude, p.exponent + q.exponent, product.negated != ((p.mantissa < 0) != (q.mantissa < 0))};
    }
    if (count == 0)
        return 0;
    int lowest = terms[0].exponent, highest = terms[0].exponent;
    for (std::size_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, terms[i].exponent);
        highest = std::max(highest, terms[i].exponent);
    }
    // Three words past the highest term's first word hold its 106 bits and
    // the carries of six additions.
    const std::size_t words = static_cast<std::size_t>(highest - lowest) / 64 + 4;
    TWords positive, negative;
    std::fill_n(positive.begin(), words, 0);
    std::fill_n(negative.begin(), words, 0);
    for (std::size_t i = 0; i < count; ++i)
        AddShifted(terms[i].negative ? negative : positive, words, terms[i].magnitude, terms[i].exponent - lowest);
    for (std::size_t i = words; i-- > 0;)
        if (positive[i] != negative[i])
            return positive[i] > negative[i] ? 1 : -1;
    return 0;
}

// True when a rounded product keeps a relative error of at most half an
// ulp and its sign: no overflow, no underflow (an exact zero comes only
// from a zero factor). The bounds leave room for the error bound below to
// stay a normal number.
bool IsSafeProduct(double product, double first, double second)
{
    const double size = std::fabs(product);
    return (size >= 0x1p-960 && size <= 0x1p1020) || first == 0.0 || second == 0.0;
}

// Whether difference = a - b was formed without rounding: the error term of
// Knuth's two-difference is 0.
bool IsExactDifference(double a, double b, double difference)
{
    const double bVirtual = a - difference;
    const double aVirtual = difference + bVirtual;
    return (a - aVirtual) + (bVirtual - b) == 0.0;
}

// The cases of Orientation that its error bound leaves open; kept out of
// line so that the common case inlines into the hull's loops.
[[gnu::noinline]] int UndecidedOrientation(const TPoint& o, const TPoint& a, const TPoint& b, double ax, double ay,
                                           double bx, double by, double left, double right)
{
    const double det = left - right;
    // Both products 0 (a factor is 0, as IsSafeProduct rules out underflow):
    // exactly collinear.
    if (left == 0.0 && right == 0.0)
        return 0;
    // Collinear points on a grid land here on every test: when the four
    // differences and both products hold no rounding, det is the rounding
    // of the exact value and has its sign.
    if (IsExactDifference(a.X(), o.X(), ax) && IsExactDifference(a.Y(), o.Y(), ay) &&
        IsExactDifference(b.X(), o.X(), bx) && IsExactDifference(b.Y(), o.Y(), by) &&
        std::fma(ax, by, -left) == 0.0 && std::fma(ay, bx, -right) == 0.0)
        return det > 0.0 ? 1 : (det < 0.0 ? -1 : 0);
    return ExactOrientation(o, a, b);
}

// Sign of the cross product (a - o) x (b - o): 1 for a left (counterclockwise)
// turn o -> a -> b, -1 for a right turn, 0 for collinear points. Exact for
// all finite coordinates. The plain double evaluation decides when its
// error bound (Shewchuk's) allows; otherwise the exact sum decides.
[[gnu::always_inline]] inline int Orientation(const TPoint& o, const TPoint& a, const TPoint& b)
{
    const double ax = a.X() - o.X(), ay = a.Y() - o.Y();
    const double bx = b.X() - o.X(), by = b.Y() - o.Y();
    const double left = ax * by;
    const double right = ay * bx;
    // A difference that overflows makes its products infinite or NaN, which
    // IsSafeProduct rejects; differences never underflow (gradual underflow
    // makes them exact).
    if (!IsSafeProduct(left, ax, by) || !IsSafeProduct(right, ay, bx))
        return ExactOrientation(o, a, b);
    const double det = left - right;
    // Shewchuk's error bound for this evaluation of the determinant. It also
    // decides every case of products of opposite signs, which cannot cancel
    // (det is then at least their sum, far above the bound), and of one
    // product 0; tested first and without a branch on the signs, which
    // a hull's points make unpredictable.
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2.0;
    constexpr double kErrorBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
    const double bound = kErrorBound * (std::fabs(left) + std::fabs(right));
    if (std::fabs(det) > bound)
        return det > 0.0 ? 1 : -1;
    return UndecidedOrientation(o, a, b, ax, ay, bx, by, left, right);
}

bool IsFinite(const TPoint& p)
{
    return std::isfinite(p.X()) && std::isfinite(p.Y());
}

bool LowerThan(const TPoint& a, const TPoint& b)
{
    return a.Y() < b.Y() || (a.Y() == b.Y() && a.X() < b.X());
}

// Whether a point lies strictly inside the convex polygon of `corners`,
// given counterclockwise, by a test that may say no for a point inside but
// never yes for one that is not: each edge's cross product must clear a
// margin far above its rounding error (Shewchuk's bound is (3 + 16 eps)
// eps), and products too large or too small to bound are a no. The edges
// are formed once for all points.
class TSurelyInside {
public:
    explicit TSurelyInside(const std::array<TPoint, 4>& corners)
    {
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const TPoint& a = corners[i];
            const TPoint& b = corners[(i + 1) % corners.size()];
            ax_[i] = a.X();
            ay_[i] = a.Y();
            dx_[i] = b.X() - a.X();
            dy_[i] = b.Y() - a.Y();
        }
    }

    bool operator()(const TPoint& p) const
    {
        constexpr double kMargin = 1e-12;
        for (std::size_t i = 0; i < 4; ++i) {
            const double left = dx_[i] * (p.Y() - ay_[i]);
            const double right = dy_[i] * (p.X() - ax_[i]);
            const double size = std::fabs(left) + std::fabs(right);
            if (!(size >= 0x1p-900 && size <= 0x1p1000) || !(left - right > kMargin * size))
                return false;
        }
        return true;
    }

private:
    double ax_[4], ay_[4], dx_[4], dy_[4];
};

// Akl and Toussaint's filter: a point strictly inside the quadrilateral of
// the lowest, rightmost, highest and leftmost points (all on the hull, in
// counterclockwise order) is no corner. `points` are sorted by (y, x);
// their order is kept.
void DropInteriorPoints(std::vector<TPoint>& points)
{
    const auto [leftmost, rightmost] = std::minmax_element(
        points.begin(), points.end(), [](const TPoint& a, const TPoint& b) { return a.X() < b.X(); });
    const TSurelyInside surelyInside(std::array<TPoint, 4>{points.front(), *rightmost, points.back(), *leftmost});
    std::erase_if(points, surelyInside);
}

// The four factors of Heron's formula for a triangle with sides s0, s1, s2
// in Kahan's arrangement: with the sides sorted s0 >= s1 >= s2, every
// bracket is formed without cancellation, so a flat triangle gives 0 (or a
// rounding-sized negative) instead of the NaN the textbook s(s-a)(s-b)(s-c)
// can give. Their product is (4 * area)^2. The longest side comes last.
std::array<double, 5> KahanFactors(double s0, double s1, double s2)
{
    // Three compare-and-swaps instead of std::sort: well defined even for NaN.
    if (s0 < s1)
        std::swap(s0, s1);
    if (s1 < s2)
        std::swap(s1, s2);
    if (s0 < s1)
        std::swap(s0, s1);
    return {s0 + (s1 + s2), s2 - (s0 - s1), s2 + (s0 - s1), s0 + (s1 - s2), s0};
}

} // namespace

double TPointTools::Theta(const TPoint& p, const TPoint& q)
{
    const double dx = q.X() - p.X();
    const double dy = q.Y() - p.Y();
    double t = 0.0;
    if (!(dx == 0.0 && dy == 0.0))
        t = dy / (std::fabs(dx) + std::fabs(dy));
    if (dx < 0.0)
        t = 2.0 - t;
    else if (dy < 0.0)
        t = t + 4.0;
    return t * 90.0;
}

// Andrew's monotone chain over the points sorted by (y, x): the first chain
// runs up the right side from the lowest point, the second back down the
// left side, both keeping only strict left turns.
//
// A point with a NaN or infinite coordinate has no usable location and is
// left out (NaN would also break the ordering the sort relies on, and an
// infinity makes orientations undefined).
std::vector<TPoint> TPointTools::FindConvexHull(std::vector<TPoint> points)
{
    std::erase_if(points, [](const TPoint& p) { return !IsFinite(p); });
    // Callers that keep their points in this order pay one pass instead of
    // a sort.
    if (!std::is_sorted(points.begin(), points.end(), LowerThan))
        std::sort(points.begin(), points.end(), LowerThan);
    return FindConvexHullOfSorted(std::move(points));
}

std::vector<TPoint> TPointTools::FindConvexHullOfSorted(std::vector<TPoint> points)
{
    // -0.0 and 0.0 compare equal, so such points count as one.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Below this many points the filter saves less than it costs.
    constexpr std::size_t kFilterFrom = 16;
    if (points.size() >= kFilterFrom)
        DropInteriorPoints(points);
    const std::size_t n = points.size();
    if (n <= 2)
        return points;

    std::vector<TPoint> hull(2 * n);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (k >= 2 && Orientation(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = n - 1, chainStart = k + 1; i-- > 0;) {
        while (k >= chainStart && Orientation(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1); // the last corner is the lowest point again
    return hull;
}

TPoint TPointTools::FindCentroid(const std::vector<TPoint>& points)
{
    if (points.empty())
        return TPoint(kNaN, kNaN);
    double sumX = 0.0, sumY = 0.0;
    for (const TPoint& p : points) {
        sumX += p.X();
        sumY += p.Y();
    }
    const auto n = static_cast<double>(points.size());
    return TPoint(sumX / n, sumY / n);
}

double TPointTools::Heron(const TPoint& a, const TPoint& b, const TPoint& c)
{
    const bool finite = IsFinite(a) && IsFinite(b) && IsFinite(c);
    // Rounded side lengths of a flat triangle need not close up exactly.
    if (finite && Orientation(a, b, c) == 0)
        return 0.0;
    const std::array<double, 5> f = KahanFactors(a.Distance(b), b.Distance(c), c.Distance(a));
    const double product = f[0] * f[1] * f[2] * f[3];
    if (!finite || (std::isfinite(f[4]) && std::isfinite(product)))
        return product < 0.0 ? 0.0 : 0.25 * std::sqrt(product);

    // Corners this far apart overflow the squared sides or the product. They
    // are scaled by a power of two to below 2^201 (exact but for coordinates
    // too small to matter), where no difference or bracket overflows, and
    // the area scaled back, which may overflow to infinity but is never NaN.
    // hypot and taking the square roots before multiplying keep the short
    // side of a thin triangle and its product from underflowing.
    double largest = 0.0;
    for (const TPoint* p : {&a, &b, &c})
        largest = std::max({largest, std::fabs(p->X()), std::fabs(p->Y())});
    const int shift = std::ilogb(largest) - 200;
    const auto side = [shift](const TPoint& p, const TPoint& q) {
        return std::hypot(std::ldexp(p.X(), -shift) - std::ldexp(q.X(), -shift),
                          std::ldexp(p.Y(), -shift) - std::ldexp(q.Y(), -shift));
    };
    const std::array<double, 5> g = KahanFactors(side(a, b), side(b, c), side(c, a));
    if (g[1] < 0.0)
        return 0.0;
    const double area = 0.25 * ((std::sqrt(g[0]) * std::sqrt(g[3])) * (std::sqrt(g[1]) * std::sqrt(g[2])));
    return std::ldexp(area, 2 * shift);
}

double TPointTools::FindConvexPolygonArea(const std::vector<TPoint>& corners)
{
    const std::size_t n = corners.size();
    if (n < 3)
        return 0.0;
    TPoint centre = FindCentroid(corners);
    if (!IsFinite(centre) && std::all_of(corners.begin(), corners.end(), IsFinite)) {
        // The coordinate sums overflowed: average the corners scaled down by
        // a power of two (n of them sum to at most 2^1024 then) and scale back.
        const int shift = std::bit_width(n);
        std::vector<TPoint> scaled;
        scaled.reserve(n);
        for (const TPoint& p : corners)
            scaled.emplace_back(std::ldexp(p.X(), -shift), std::ldexp(p.Y(), -shift));
        const TPoint mean = FindCentroid(scaled);
        centre = TPoint(std::ldexp(mean.X(), shift), std::ldexp(mean.Y(), shift));
    }
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        sum = Heron(corners[i], corners[i - 1], centre) + sum;
    sum = Heron(corners[0], corners[n - 1], centre) + sum;
    return sum;
}

TPoint TPointTools::BearingDirection(double degrees)
{
    if (!std::isfinite(degrees))
        return TPoint(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    // b = 90 q + r with 0 <= r < 90, exactly (fmod is exact); the quarter
    // turns then only swap and negate the components.
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0.0)
        turn += 360.0;
    const double r = std::fmod(turn, 90.0);
    const int quarter = static_cast<int>((turn - r) / 90.0) % 4;
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    const double s = r == 0.0 ? 0.0 : std::sin(r * kRadiansPerDegree);
    const double c = r == 0.0 ? 1.0 : std::cos(r * kRadiansPerDegree);
    switch (quarter) {
    case 0:
        return TPoint(s, c);
    case 1:
        return TPoint(c, -s);
    case 2:
        return TPoint(-s, -c);
    default:
        return TPoint(-c, s);
    }
}

double TPointTools::Along(const TPoint& p, const TPoint& direction)
{
    if (direction.X() == 0.0)
        return p.Y() * direction.Y();
    if (direction.Y() == 0.0)
        return p.X() * direction.X();
    return p.X() * direction.X() + p.Y() * direction.Y();
}

} // namespace quorvel

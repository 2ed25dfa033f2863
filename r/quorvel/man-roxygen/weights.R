#' @section Weights:
#' A weight is a population. `NA` or `NaN` is no value: the point takes no
#' part, as a patch without a value for the year. 0 is an unoccupied point:
#' it adds nothing to a centroid or an edge and is left out of quantiles. A
#' negative or infinite weight is an error. Without a weight above 0 the
#' result is `NaN`. Python's functions follow the same rule.

#' @keywords internal
#' @useDynLib quorvel, .registration = TRUE
"_PACKAGE"

#' Read an MP file
#'
#' Reads a metapopulation model from its MP file, as the Quorvel tools read
#' it: the grid resolution, the patches with their grid coordinates and the
#' population of every patch year by year.
#'
#' A name ending in `.gz` is decompressed while it is read. Errors of the
#' reader are R errors with the reader's message, which names the file and,
#' for a damaged file, the line (`"a.mp:1207: file ends inside block 31 of
#' 300 ..."`). A long read stops at an interrupt (Ctrl-C).
#'
#' The file must be a model: a file with neither a patch list nor a
#' population section (an empty file, a text that is no MP file) is an
#' error. So are a resolution that is not above 0 or is written with a
#' decimal comma (`"2,5 km"`) and a population below 0, each naming the
#' line.
#'
#' @param path Path of the MP file, plain or gzip-compressed (`.gz`).
#' @param start_year Calendar year of the first population value; MP files
#'   carry no year numbers.
#' @param statistics `FALSE` leaves `populations_sd`, `populations_min` and
#'   `populations_max` `NULL`: a large model then takes a quarter of the
#'   memory and less time.
#' @return A list of class `quorvel_model`, printed as one line
#'   (`<quorvel model: 300 patches x 40 years (1990 to 2029), resolution 2.5 km>`):
#'   \describe{
#'     \item{`patches`}{a data frame with one row per patch, in the byte
#'       order of the names in which the library sums: `name`, `x`, `y`
#'       (grid units).}
#'     \item{`populations`}{a numeric matrix, patches by years, with the
#'       patch names and the years as dimnames; `NA` where a patch holds no
#'       value for a year.}
#'     \item{`resolution`}{kilometres per grid unit: the file's first line
#'       containing "km", 1 without one.}
#'     \item{`populations_sd`, `populations_min`, `populations_max`}{many
#'       MP files give four numbers per year: the mean over the model's runs
#'       (the first, which is `populations`), their standard deviation, the
#'       minimum and the maximum. Matrices like `populations`, `NA` where a
#'       line has fewer numbers; `NULL` when no line has a second number.}
#'   }
#' @examples
#' model <- read_mp(system.file("extdata", "example.mp", package = "quorvel"),
#'                  start_year = 1990)
#' head(model$patches)
#' model$resolution
#' # total population per year
#' colSums(model$populations, na.rm = TRUE)[1:5]
#' @export
read_mp <- function(path, start_year = 0, statistics = TRUE) {
  path <- path.expand(check_string(path, "path"))
  if (!isTRUE(statistics) && !isFALSE(statistics)) {
    stop("`statistics` must be TRUE or FALSE", call. = FALSE)
  }
  model <- read_mp_(path, check_whole(start_year, "start_year"), statistics)
  structure(list(
    patches = data.frame(name = model$name, x = model$x, y = model$y, stringsAsFactors = FALSE),
    populations = model$populations,
    resolution = model$resolution,
    populations_sd = model$sd,
    populations_min = model$min,
    populations_max = model$max
  ), class = "quorvel_model")
}

#' @export
format.quorvel_model <- function(x, ...) {
  years <- colnames(x$populations)
  span <- if (length(years)) paste(years[[1]], "to", years[[length(years)]]) else "no years"
  sprintf("<quorvel model: %d patches x %d years (%s), resolution %s km>",
          nrow(x$patches), length(years), span, format(x$resolution))
}

#' @export
print.quorvel_model <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

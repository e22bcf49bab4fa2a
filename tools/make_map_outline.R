# Offline outline of the station map: coasts and country borders of Natural
# Earth 1:50m (countries50) and the first-level borders of the USA, Canada,
# Brazil and Australia (states50), from the Debian package
# r-cran-rnaturalearthdata, reduced by Douglas-Peucker to at most
# max_points points.
#
# Usage: Rscript tools/make_map_outline.R tavrix_gui/outline/outline.txt
#
# Output: '#' comment lines, then one polyline per line, "lat lon" pairs
# (degrees, 3 decimals) separated by spaces; rings are closed.
suppressMessages(library(sp))

max_points <- 50000
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript make_map_outline.R OUTPUT")

data("countries50", package = "rnaturalearthdata")
data("states50", package = "rnaturalearthdata")
states <- states50[states50$sr_adm0_a3 %in% c("USA", "CAN", "BRA", "AUS"), ]

rings <- list()
for (layer in list(countries50, states)) {
  for (p in layer@polygons) for (q in p@Polygons) rings[[length(rings) + 1]] <- q@coords
}

# Douglas-Peucker significance of every vertex: the largest tolerance (in
# degrees, planar lon/lat) at which it is still kept; the ends always are.
significance <- function(xy) {
  n <- nrow(xy)
  s <- rep(0, n)
  s[c(1, n)] <- Inf
  stack <- list(c(1, n, Inf))
  while (length(stack) > 0) {
    top <- stack[[length(stack)]]
    stack[[length(stack)]] <- NULL
    a <- top[1]; b <- top[2]
    if (b - a < 2) next
    i <- (a + 1):(b - 1)
    dx <- xy[b, 1] - xy[a, 1]; dy <- xy[b, 2] - xy[a, 2]
    len <- sqrt(dx * dx + dy * dy)
    d <- if (len == 0) {
      sqrt((xy[i, 1] - xy[a, 1])^2 + (xy[i, 2] - xy[a, 2])^2)
    } else {
      abs(dx * (xy[a, 2] - xy[i, 2]) - dy * (xy[a, 1] - xy[i, 1])) / len
    }
    k <- which.max(d)
    m <- i[k]
    # A vertex never outlives the split above it.
    s[m] <- min(d[k], top[3])
    stack[[length(stack) + 1]] <- c(a, m, s[m])
    stack[[length(stack) + 1]] <- c(m, b, s[m])
  }
  s
}

sig <- lapply(rings, significance)

# The smallest tolerance that keeps at most max_points points, counting only
# rings that keep at least 4 vertices (a closed triangle).
kept_points <- function(tol) {
  total <- 0
  for (s in sig) {
    k <- sum(s > tol)
    if (k >= 4) total <- total + k
  }
  total
}
lo <- 0; hi <- 1
while (kept_points(hi) > max_points) hi <- hi * 2
for (step in 1:40) {
  mid <- (lo + hi) / 2
  if (kept_points(mid) > max_points) lo <- mid else hi <- mid
}
tol <- hi

lines <- character(0)
total <- 0
for (r in seq_along(rings)) {
  keep <- sig[[r]] > tol
  if (sum(keep) < 4) next
  xy <- rings[[r]][keep, , drop = FALSE]
  total <- total + nrow(xy)
  lines[length(lines) + 1] <- paste(sprintf("%.3f %.3f", xy[, 2], xy[, 1]), collapse = " ")
}

header <- c(
  "# Natural Earth 1:50m countries50 and states50 (USA, CAN, BRA, AUS)",
  sprintf("# r-cran-rnaturalearthdata %s, public domain (CC0)", as.character(packageVersion("rnaturalearthdata"))),
  sprintf("# Douglas-Peucker tolerance %.5f degrees: %d polylines, %d points", tol, length(lines), total),
  "# one polyline per line: lat lon pairs in degrees")
writeLines(c(header, lines), args[1])
cat(sprintf("%d polylines, %d points, tolerance %.5f\n", length(lines), total, tol))

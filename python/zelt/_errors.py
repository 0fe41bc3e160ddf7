"""The package's exceptions and warning."""

# The meaning of each status an export returns (zq_status_message in zelt.h), and the
# engine's refusal.
STATUS_MESSAGES = {
    0: "success",
    -1: "an input array's bounds cannot be read, or the short-rate tree cannot be built",
    -2: "an input array element cannot be read, or the swap schedule cannot be built",
    -3: "the cap schedule cannot be built",
    -4: "no array was given for an input or a display grid",
    -5: "an input array or display grid is not two-dimensional",
    -6: "a display grid's bounds cannot be read",
    -7: "a display grid has fewer rows than required",
    -8: "a display grid cell cannot be written",
    -9: "an argument is outside the domain this function prices",
    -100: "refused by the checks on the arguments",
    # The risk library's searches (zelt_risk.h).
    -201: "the target is below every value reachable in the bracket",
    -202: "the target is above every value reachable in the bracket",
    -203: "not converged within the evaluation bound",
    -204: "a trial point inside the bracket did not price",
    -207: "the price does not fix the volatility: it reprices to rounding over an interval",
}
SEARCH_STATUSES = frozenset((-201, -202, -203, -204, -207))


def status_message(status):
    return STATUS_MESSAGES.get(status, "unknown status")


class ZeltError(Exception):
    """A row that failed: the export's status (or -100 when the checks refused it), its
    message and the row (None for a scalar call). status is None when the engine could not
    be loaded or refused the call as a whole."""

    def __init__(self, function, status, message, row=None, export=None):
        where = f"row {row}: " if row is not None else ""
        code = f"status {status}: " if status is not None else ""
        super().__init__(f"{function}: {where}{code}{message}")
        self.function = function
        self.export = export
        self.status = status
        self.message = message
        self.row = row

    def __reduce__(self):
        return (type(self), (self.function, self.status, self.message, self.row, self.export))


class RefusedError(ZeltError, ValueError):
    """The checks refused a value that a user almost never means (a volatility not above 0,
    NaN or infinite inputs, an empty zero curve); checks=False passes it to the library."""


class ZeltWarning(UserWarning):
    """A value that is priced but looks mistaken (a zero-curve rate above 1)."""


class RiskError(ZeltError):
    """A row that did not solve: the target outside the range attainable in the bracket, the
    evaluation bound reached, or a trial point that did not price. .messages holds every
    message of the call as (row, severity, text)."""

    def __init__(self, function, status, message, row=None, export=None, messages=()):
        super().__init__(function, status, message, row, export)
        self.messages = list(messages)

    def __reduce__(self):
        return (type(self), (self.function, self.status, self.message, self.row, self.export, self.messages))

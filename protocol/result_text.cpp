/*
 * Maps each engine result code to the untranslated message id the caller translates. Codes without
 * their own case, such as a plain server failure, fall to the generic failure text.
 */
#include "protocol/result_text.h"

#include "protocol/engine.h"
#include "protocol/text_mark.h"

namespace px {

const char* ResultCodeMessage(int result) {
    switch (result) {
    case RC_UNSUPPORTED: return PX_TEXT("The operation is not supported.");
    case RC_UNKNOWN:
        return PX_TEXT("The server is no longer in the list or its reply was incomplete.");
    case RC_CANCELLED: return PX_TEXT("The request was cancelled.");
    case RC_TIMEOUT: return PX_TEXT("Failed to get response from the server.");
    case RC_REFUSED: return PX_TEXT("Incorrect name or password, please try again.");
    case RC_NO_ENDPOINT: return PX_TEXT("No network connection could be opened.");
    default: return PX_TEXT("The server reported a failure.");
    }
}

}  // namespace px

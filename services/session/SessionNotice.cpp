/*
 * Turns each kind of notice into its one listener call, so that code holding only a SessionNotice
 * reaches the right callback.
 */
#include "services/session/SessionNotice.h"

#include "services/session/ServicesSessionListener.h"

namespace session {

void ConnectionChangedNotice::deliverTo(ServicesSessionListener& listener) const
{
    listener.onConnectionChanged(m_allowed);
}

void SessionStartedNotice::deliverTo(ServicesSessionListener& listener) const
{
    listener.onSessionStarted();
}

void SessionClosedNotice::deliverTo(ServicesSessionListener& listener) const
{
    listener.onSessionClosed();
}

}

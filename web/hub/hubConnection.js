import {
  HttpTransportType,
  HubConnectionBuilder,
  HubConnectionState,
  LogLevel,
} from '@microsoft/signalr';
import { apiOrigin } from '../core/config.js';

// The notification hub's connection; the only user of the hub client library.
// The token travels in the query string alone.

export const RECONNECT_DELAYS = [0, 2000, 5000, 10000, 30000];
export const DISCONNECTED = HubConnectionState.Disconnected;

export function hubUrl(token) {
  const url = `${apiOrigin}/hubs/notifications`;
  return token ? `${url}?access_token=${encodeURIComponent(token)}` : url;
}

export function buildConnection(token) {
  return new HubConnectionBuilder()
    .withUrl(hubUrl(token), { skipNegotiation: true, transport: HttpTransportType.WebSockets })
    .withAutomaticReconnect(RECONNECT_DELAYS)
    .configureLogging(LogLevel.Warning)
    .build();
}

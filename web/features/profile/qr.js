import QRCode from 'qrcode';

// The QR code of an otpauth address as a PNG data URL: each module 5 px with
// 8 px of margin around it. '' when it cannot be drawn (the card then shows
// no image). The address carries the secret, so nothing here is logged.
export const MODULE_PX = 5;
export const MARGIN_PX = 8;

export function qrDataUrl(text) {
  try {
    const { modules } = QRCode.create(text, { errorCorrectionLevel: 'M' });
    const side = modules.size * MODULE_PX + 2 * MARGIN_PX;
    const canvas = document.createElement('canvas');
    canvas.width = side;
    canvas.height = side;
    const g = canvas.getContext('2d');
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, side, side);
    g.fillStyle = '#000000';
    for (let row = 0; row < modules.size; row++) {
      for (let col = 0; col < modules.size; col++) {
        if (modules.get(row, col)) g.fillRect(MARGIN_PX + col * MODULE_PX, MARGIN_PX + row * MODULE_PX, MODULE_PX, MODULE_PX);
      }
    }
    return canvas.toDataURL('image/png');
  } catch {
    return '';
  }
}

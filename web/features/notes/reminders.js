// Reminder types in the order shown, with what each asks for.
export const REMINDER_TYPES = [
  { key: 'once', label: 'Tek Seferlik', icon: '⏰', description: 'Belirlenen zamanda bir kez', when: true },
  { key: 'recurring', label: 'Tekrarlayan', icon: '🔁', description: 'Belirli aralıklarla tekrar', when: true, interval: true },
  { key: 'hourly', label: 'Saatlik', icon: '🕐', description: 'Her saat başı', when: true },
  { key: 'until_ack', label: 'Onaya Kadar', icon: '✅', description: 'Onaylanana kadar tekrar', when: true, interval: true, maximum: true },
  { key: 'continuous', label: 'Sürekli', icon: '♾️', description: 'Durdurulana kadar', interval: true },
  { key: 'on_visit', label: 'Girişte', icon: '🏠', description: 'Uygulamaya girdiğinde' },
  { key: 'on_leave', label: 'Çıkışta', icon: '👋', description: 'Uygulamadan çıktığında' },
];

export const typeOf = (key) => REMINDER_TYPES.find((t) => t.key === key);
export const typeLabel = (key) => (typeOf(key) || { label: key }).label;

// The request body of a new reminder from the dialog's form, or the text
// to flash instead.
export function reminderBody(form, noteTitle) {
  const type = typeOf(form.type);
  if (type.when && (!form.date || !form.time)) return { error: 'Tarih ve saat gerekli' };
  if (type.interval && !(Number.isInteger(form.interval) && form.interval >= 1)) return { error: 'Tekrar aralığı en az 1 dakika olmalı' };
  if (type.maximum && !(Number.isInteger(form.maximum) && form.maximum >= 1 && form.maximum <= 100)) return { error: 'Maksimum tekrar 1 ile 100 arasında olmalı' };
  const at = form.date && form.time ? new Date(`${form.date}T${form.time}`) : null;
  return {
    body: {
      reminderType: type.key,
      channel: form.channel,
      message: form.message.trim() || noteTitle || 'Hatırlatıcı',
      remindAt: at && !Number.isNaN(at.getTime()) ? at.toISOString() : null,
      intervalMinutes: type.interval ? Number(form.interval) : null,
      maxReminders: type.maximum ? Number(form.maximum) : null,
    },
  };
}

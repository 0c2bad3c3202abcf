// Harness pages import style sheets as text (the harness server's loader).
declare module '*.css' {
  const text: string;
  export default text;
}

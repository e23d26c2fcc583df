export default function App() {
  return <main>Solva</main>;
}
